"""Reads the korvan panel through the accessibility bus (AT-SPI), the way a
screen reader meets it, while xdotool presses keys as the operator would.

  read_panel.py KORVAN CARD_STATE SCENARIO [SHOTS_DIR]

Runs the tool, follows it on the bus, and exits 0 only if every reading is
what a person with a screen reader must hear. Scenarios:

  transactions  the balance is read under "Balance" before and after Connect
                and after a debit, a credit and a refused debit; the amount
                entry is read as "Amount" with the typed value; the refusal
                is an alert "Error" holding "Amount too large!"
  pointer       a click on the left of the amount entry and a typed 5 debit
                5, the cleared 0 replaced; the wheel over the entry changes
                nothing
  error-box     Exit before Connect shows an alert "Error" holding "Failed
                SCardDisconnect" and under it pcsc-lite's reason and the code;
                the tool then ends with status 1
  key-box       with no credit.txt, an alert "Error" holding "Missing
                credit.txt" and under it the folder looked in and what the
                file must hold; status 1
  panel-box     with a broken korvan.uir in the working folder, an alert
                "Error" holding "Failed LoadPanel" and under it the file, the
                line and why; status 1

Runs in a private D-Bus session with the accessibility bus up and
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (korvan_accessibility_test.sh does that).
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

DEADLINE = 15.0  # seconds for anything to show on the bus

events = []  # (type, role, name) of the windows activated


class Failure(Exception):
    pass


def pump():
    # Event listeners run only when the main context is iterated.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def on_event(event):
    try:
        events.append((event.type, event.source.getRole(), event.source.name))
    except GLib.Error:
        pass  # the source went away before we asked


def wait_for(what, probe, deadline=DEADLINE):
    """Polls probe() until it returns something true; fails naming what was
    awaited and what probe last described."""
    end = time.monotonic() + deadline
    last = None
    while True:
        pump()
        try:
            result, last = probe()
        except GLib.Error as error:  # an object that vanished between two calls
            result, last = None, str(error)
        if result:
            return result
        if time.monotonic() > end:
            raise Failure("%s: not seen within %.0f s; last seen: %s" % (what, deadline, last))
        time.sleep(0.05)


def children(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child


def descendants(acc):
    for child in children(acc):
        yield child
        yield from descendants(child)


def related(acc, relation):
    for rel in acc.getRelationSet():
        if rel.getRelationType() == relation:
            for i in range(rel.getNTargets()):
                yield rel.getTarget(i)


def readings(acc, with_name=True):
    """What a screen reader can read off one object: its name, its text and
    its value. (Qt 6.4 gives a label no text interface: a label's name is its
    text unless an accessible name is set.)"""
    found = []
    if with_name and acc.name:
        found.append(acc.name)
    try:
        found.append(acc.queryText().getText(0, -1))
    except NotImplementedError:
        pass
    try:
        value = acc.queryValue().currentValue
        found.append("%d" % value if value == int(value) else "%g" % value)
    except NotImplementedError:
        pass
    return found


def describe(acc):
    return "%s %r reads %s" % (acc.getRoleName(), acc.name, readings(acc))


def controls_for(window, caption):
    """The objects a screen reader presents under a caption: those named by
    it, those a label of that text labels, and those labelled by such a label."""
    found = []

    def add(acc):
        if acc not in found:  # the bus hands out one object per control
            found.append(acc)
    for acc in descendants(window):
        if acc.name != caption:
            continue
        labels = list(related(acc, pyatspi.RELATION_LABEL_FOR))
        for target in labels:
            add(target)
        if not labels:  # a control of that name, not only its caption
            add(acc)
    for acc in descendants(window):
        if any(l.name == caption for l in related(acc, pyatspi.RELATION_LABELLED_BY)):
            add(acc)
    return found


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.get_process_id() == pid:
            return app, "application %r" % app.name
    return None, "applications %s" % [a.name for a in children(desktop)]


def top_window(app, name, role=None):
    for window in children(app):
        if window.name == name and (role is None or window.getRole() == role):
            if window.getState().contains(pyatspi.STATE_SHOWING):
                return window
    return None


def xwindow(name):
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % name],
                         capture_output=True, text=True, timeout=DEADLINE)
    ids = out.stdout.split()
    if not ids:
        raise Failure("no X window named %r" % name)
    return ids[0]


def press(window, name, key):
    """Gives the window the keyboard, waits until the bus says it is active,
    then presses the key."""
    subprocess.run(["xdotool", "windowfocus", "--sync", xwindow(name)], check=True, timeout=DEADLINE)
    wait_for("window %r active" % name,
             lambda: (window.getState().contains(pyatspi.STATE_ACTIVE), describe(window)))
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=DEADLINE)


def shot(shots, name):
    if shots:
        os.makedirs(shots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(shots, name + ".png")], timeout=DEADLINE)


def card_balance(state_file):
    with open(state_file) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == "balance":
                return value
    raise Failure("no balance in the card's state file")


class Panel:
    def __init__(self, app):
        self.app = app
        self.window = wait_for("the panel on the bus", lambda: (top_window(app, "Korvan"), [
            "%s %r" % (w.getRoleName(), w.name) for w in children(app)]))

    def balance_reads(self, number, deadline=DEADLINE):
        def probe():
            balance = controls_for(self.window, "Balance")
            return any(number in readings(acc) for acc in balance), [describe(a) for a in balance]
        wait_for('%s under "Balance"' % number, probe, deadline)

    def connect(self):
        # Pressing Connect again is harmless (it is dimmed once connected), so
        # a press lost while the window maps is simply repeated.
        for attempt in range(3):
            press(self.window, "Korvan", "alt+c")
            try:
                self.balance_reads("4321", deadline=5)
                return
            except Failure:
                if attempt == 2:
                    raise

    def amount(self):
        def probe():
            entries = [acc for acc in controls_for(self.window, "Amount")
                       if acc.getRole() == pyatspi.ROLE_SPIN_BUTTON]
            return (entries[0] if len(entries) == 1 else None), [describe(a) for a in entries]
        return wait_for('one spin button "Amount"', probe)

    def amount_reads(self, number):
        entry = self.amount()
        # Its name is "Amount"; the number must come from its text or value.
        wait_for('%s in the entry "Amount"' % number,
                 lambda: (number in readings(entry, with_name=False), describe(entry)))

    def type_amount(self, number):
        press(self.window, "Korvan", "alt+a")
        entry = self.amount()
        wait_for('the entry "Amount" focused',
                 lambda: (entry.getState().contains(pyatspi.STATE_FOCUSED), describe(entry)))
        subprocess.run(["xdotool", "type", "--delay", "50", number], check=True, timeout=DEADLINE)
        self.amount_reads(number)


def alert(app, *lines):
    """The box a screen reader announces: a window of role alert titled
    "Error" that became the active window, holding each line (the message,
    then the reason under it) in a label with no relations (what Orca reads
    out as the static text of a dialog)."""
    box = wait_for('an alert "Error"', lambda: (top_window(app, "Error", pyatspi.ROLE_ALERT), [
        "%s %r" % (w.getRoleName(), w.name) for w in children(app)]))

    def holds(line):
        def probe():
            texts = [acc for acc in descendants(box) if acc.getRole() == pyatspi.ROLE_LABEL
                     and not list(acc.getRelationSet())]
            return any(line in readings(acc) for acc in texts), [describe(a) for a in texts]
        return probe
    for line in lines:
        wait_for("%r inside the alert" % line, holds(line))
    wait_for('window:activate from the alert "Error"',
             lambda: (("window:activate", pyatspi.ROLE_ALERT, "Error") in events, events[-5:]))
    return box


def dismiss(box):
    events.clear()
    press(box, "Error", "Return")


def ended(tool, status):
    wait_for("the tool to end", lambda: (tool.poll() is not None, "still running"))
    code = tool.returncode
    if code != status:
        raise Failure("the tool ended with status %d, wanted %d" % (code, status))


def transactions(app, tool, state, shots):
    panel = Panel(app)
    panel.balance_reads("0")
    panel.amount_reads("0")
    shot(shots, "started")

    panel.connect()
    if card_balance(state) != "4321":
        raise Failure("the card holds %s, the panel read 4321" % card_balance(state))
    shot(shots, "connected")

    # Each debit or credit is pressed once: a second press would repeat it.
    for amount, key, after in (("1000", "alt+d", "3321"), ("250", "alt+r", "3571")):
        panel.type_amount(amount)
        press(panel.window, "Korvan", key)
        panel.balance_reads(after)
        if card_balance(state) != after:
            raise Failure("the card holds %s, the panel read %s" % (card_balance(state), after))
        panel.amount_reads("0")

    events.clear()
    panel.type_amount("9000")
    press(panel.window, "Korvan", "alt+d")
    box = alert(app, "Amount too large!")
    shot(shots, "refused")
    dismiss(box)
    wait_for('the alert "Error" gone',
             lambda: (top_window(app, "Error") is None, [w.name for w in children(app)]))
    panel.balance_reads("3571")
    if card_balance(state) != "3571":
        raise Failure("the card holds %s after the refusal, wanted 3571" % card_balance(state))

    press(panel.window, "Korvan", "alt+x")
    ended(tool, 0)


def pointer(app, tool, state, shots):
    """The amount entry under the mouse, found where the bus says it is: a
    click on its left puts the cursor before the cleared 0, and the 5 typed
    then replaces it; the wheel over it changes nothing."""
    panel = Panel(app)
    panel.connect()
    entry = panel.amount()
    box = entry.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    left, middle = (box.x + 3, box.y + box.height // 2), (box.x + box.width // 2, box.y + box.height // 2)
    subprocess.run(["xdotool", "mousemove", "--sync", str(left[0]), str(left[1]), "click", "1"],
                   check=True, timeout=DEADLINE)
    subprocess.run(["xdotool", "type", "--delay", "50", "5"], check=True, timeout=DEADLINE)
    panel.amount_reads("5")
    press(panel.window, "Korvan", "alt+d")
    panel.balance_reads("4316")
    if card_balance(state) != "4316":
        raise Failure("the card holds %s after a click and a typed 5, wanted 4316" % card_balance(state))

    panel.type_amount("992")
    subprocess.run(["xdotool", "mousemove", "--sync", str(middle[0]), str(middle[1]),
                    "click", "4", "click", "4", "click", "5"], check=True, timeout=DEADLINE)
    press(panel.window, "Korvan", "alt+d")
    panel.balance_reads("3324")
    if card_balance(state) != "3324":
        raise Failure("the card holds %s after 992 and the wheel, wanted 3324" % card_balance(state))
    shot(shots, "debited")
    press(panel.window, "Korvan", "alt+x")
    ended(tool, 0)


def error_box(app, tool, state, shots):
    panel = Panel(app)
    events.clear()
    press(panel.window, "Korvan", "alt+x")
    box = alert(app, "Failed SCardDisconnect", "Invalid handle. (0x80100003)")
    shot(shots, "error")
    dismiss(box)
    ended(tool, 1)


def key_box(app, tool, state, shots):
    box = alert(app, "Missing credit.txt", "No credit.txt in %s. It must hold the credit key: "
                "sixteen upper-case hexadecimal digits." % os.getcwd())
    shot(shots, "error")
    dismiss(box)
    ended(tool, 1)


def panel_box(app, tool, state, shots):
    panel = os.path.join(os.getcwd(), "korvan.uir")
    with open(panel) as f:
        line = next(n for n, text in enumerate(f, 1) if 'name="exitButton"' in text)
    box = alert(app, "Failed LoadPanel",
                "%s: line %d: unknown widget class QToolButton" % (panel, line))
    shot(shots, "error")
    dismiss(box)
    ended(tool, 1)


def main():
    korvan, state, scenario = sys.argv[1:4]
    shots = sys.argv[4] if len(sys.argv) > 4 else ""
    run = {"transactions": transactions, "pointer": pointer, "error-box": error_box,
           "key-box": key_box, "panel-box": panel_box}[scenario]

    # Every reading goes to the application over the bus, none to a cache
    # that its events may not have refreshed yet.
    pyatspi.Registry.getDesktop(0).setCacheMask(pyatspi.cache.NONE)
    pyatspi.Registry.registerEventListener(on_event, "window:activate")

    with open("korvan.log", "w") as log:
        tool = subprocess.Popen([korvan], stderr=log)
    try:
        app = wait_for("korvan on the accessibility bus", lambda: find_app(tool.pid))
        app.setCacheMask(pyatspi.cache.NONE)
        run(app, tool, state, shots)
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    print("PASS: %s" % scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
