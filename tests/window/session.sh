#!/usr/bin/env bash
# One scenario of the real window, inside an X server (run by
# korvan_window_test.sh under xvfb-run): starts the tool, presses keys as an
# operator would, and waits each time for what the window, the card or the
# bell watcher shows. Prints "status N", the tool's exit status, at the end.
#
#   session.sh SCENARIO KORVAN WORK SHOTS_DIR BELL_WATCH CLOSE_WINDOW HELD_KEY
set -u
scenario=$1 korvan=$2 work=$3 shots=$4 bell_watch=$5 close_window=$6 held_key=$7

current=start
step() { current=$1; echo "step: $1"; }
fail() { echo "FAIL: at $current: $*"; exit 1; }

# until CHECK...: true once CHECK holds, false if it does not within 5 s.
until_true() {
  local _
  for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  return 1
}

find_window() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
# The X server gives the keys that follow to the window with its input focus,
# after the focus change, in order: Qt sees the window activated first.
is_active() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
no_error_box() { ! xdotool search --onlyvisible --name '^Error$' >/dev/null; }
activate() {
  xdotool windowfocus --sync "$1" && until_true is_active "$1" || fail "window $1 did not become active"
}
press() {
  activate "$1"
  xdotool key --clearmodifiers "$2"
}
# A key sent in the moment a window maps can be lost on a loaded machine: press
# again until the effect shows (pressing a dimmed or vanished button is harmless).
press_until() {
  local window=$1 key=$2
  shift 2
  for _ in 1 2 3; do
    press "$window" "$key"
    until_true "$@" && return 0
  done
  return 1
}
type_keys() { xdotool type --delay 50 -- "$1"; }
shot() { [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/$1.png"; true; }

# What the card saw, from its transcript.
in_transcript() { grep -q "$1" "$work/transcript"; }
records_read() { [ "$(grep -c '^<.*9000$' "$work/transcript")" -ge "$1" ]; }
debit_sent() { in_transcript "^> 80E600000B00000000$1"; }
# The bells the X server rang, as a second client heard them.
bells() { grep -c '^bell$' "$work/bells"; }
bells_are() { [ "$(bells)" = "$1" ]; }
tool_ended() { ! kill -0 "$tool" 2>/dev/null; }
is_sleeping() { [ "$(cat /proc/"$1"/comm 2>/dev/null)" = sleep ]; }

step "bell watcher"
"$bell_watch" > "$work/bells" 2> "$work/bell_watch.log" &
until_true grep -q '^ready$' "$work/bells" || fail "the bell watcher did not start"

step "tool started"
# Core files allowed, as on a machine set up to collect them: the tool must
# not leave one that holds the key.
[ "$scenario" = no-core-file ] && ulimit -c unlimited
# The digits the entry shows and takes do not depend on the locale; in this
# one the group separator is "." (Qt reads the locale from the environment).
locale=()
[ "$scenario" = amount-typed-de ] && locale=(env LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)
"${locale[@]}" "$korvan" 2> "$work/korvan.log" &
tool=$!

connect() {
  step "connect"
  panel=$(find_window Korvan) || fail "no panel"
  press_until "$panel" alt+c records_read 1 || fail "Connect read no record"
}

case $scenario in
  connect-exit)
    connect
    shot connected
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  amount-entry)
    # Whatever is typed, the card only ever sees an amount of 0 to 16,777,215;
    # a key the entry refuses is heard, one bell each. A debit is pressed once
    # only: a second press would debit again.
    connect
    step "type -5: the minus is refused"
    press "$panel" alt+a
    type_keys "-5"
    until_true bells_are 1 || fail "the refused minus rang $(bells) bells, wanted 1"
    press "$panel" alt+d
    until_true debit_sent 000005 || fail "typing -5 did not debit 5"
    step "100, Alt+A, 200: what is typed replaces what the entry held"
    press "$panel" alt+a
    type_keys "100"
    press "$panel" alt+a
    type_keys "200"
    press "$panel" alt+d
    until_true debit_sent 0000C8 || fail "100, Alt+A, 200 did not debit 200"
    bells_are 1 || fail "$(bells) bells after accepted keys, wanted 1"
    step "99999999: the eighth 9 is refused"
    press "$panel" alt+a
    type_keys "99999999"
    until_true bells_are 2 || fail "the refused eighth 9 rang $(($(bells) - 1)) bells, wanted 1"
    press "$panel" alt+d
    until_true debit_sent 98967F || fail "typing 99999999 did not debit 9999999"
    step "the refusal"
    box=$(find_window Error) || fail "no Amount too large! box"
    until_true bells_are 3 || fail "the refusal box came with $(($(bells) - 2)) bells, wanted 1"
    shot refused
    press_until "$box" Return no_error_box || fail "Return did not close the box"
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  no-core-file)
    connect
    step "credit"
    press "$panel" alt+a
    type_keys "100"
    press "$panel" alt+r
    # Connect's record, the credit's first record, its answer, the record after it.
    until_true records_read 4 || fail "the credit was not done"
    step "SIGSEGV"
    kill -SEGV "$tool"
    until_true tool_ended || fail "the tool outlived SIGSEGV"
    # The control: a process without the tool's protection, killed alike,
    # leaves a core file (in a folder of its own).
    step "control"
    mkdir -p "$work/control"
    (cd "$work/control" && ulimit -c unlimited && exec sleep 60) &
    control=$!
    until_true is_sleeping "$control" || fail "the control did not start"
    kill -SEGV "$control"
    wait "$control"
    echo "control status $?"
    ;;
  amount-typed | amount-typed-de)
    # After Connect the entry holds the cleared "0" with the focus in it.
    connect
    step "Home, then 5: the 5 replaces the 0"
    xdotool key --clearmodifiers Home
    type_keys "5"
    press "$panel" alt+d
    until_true debit_sent 000005 || fail "Home and 5 did not debit 5"
    until_true records_read 2 || fail "the debit of 5 was not done"
    step "1,5 and 1.5: neither separator is taken"
    type_keys "1,5"
    until_true bells_are 1 || fail "the refused comma rang $(bells) bells, wanted 1"
    press "$panel" alt+d
    until_true debit_sent 00000F || fail "1,5 did not debit 15 as shown"
    until_true records_read 3 || fail "the debit of 15 was not done"
    type_keys "1.5"
    until_true bells_are 2 || fail "the refused point rang $(($(bells) - 1)) bells, wanted 1"
    press "$panel" alt+d
    until_true debit_sent 00000F || fail "1.5 did not debit 15 as shown"
    until_true records_read 4 || fail "the second debit of 15 was not done"
    step "1000, then Up, Up, Page Up, Down: no stepping"
    type_keys "1000"
    xdotool key --clearmodifiers Up Up Prior Down Next
    press "$panel" alt+d
    until_true debit_sent 0003E8 || fail "1000 and the stepping keys did not debit 1000"
    until_true records_read 5 || fail "the debit of 1000 was not done"
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  exit-with-close)
    # Exit pressed while the window manager's close is on its way: Exit's
    # road is taken once.
    connect
    step "Alt+X and a close together"
    activate "$panel"
    "$close_window" "$panel" Alt_L x || fail "could not press Alt+X and ask the window to close"
    until_true tool_ended || fail "the tool did not end"
    ;;
  held-mnemonic)
    connect
    step "hold Alt+D down"
    xdotool windowfocus --sync "$panel"
    # Held as long as a hesitant finger might: the keyboard repeats the key
    # about twenty times meanwhile.
    xdotool keydown alt+d
    sleep 1.5
    xdotool keyup d alt
    until_true records_read 2 || fail "the debit was not done"
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  designer-panel)
    connect
    shot connected
    step "debit of 25"
    press "$panel" alt+a
    type_keys "25"
    press "$panel" alt+d
    until_true debit_sent 000019 || fail "the debit of 25 did not reach the card"
    until_true records_read 2 || fail "the debit of 25 was not done"
    step "credit of 100"
    press "$panel" alt+a
    type_keys "100"
    press "$panel" alt+r
    # The credit's first record, its answer, the record after it.
    until_true records_read 5 || fail "the credit was not done"
    shot credited
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  held-mnemonic-slow)
    connect
    step "hold Alt+D down, each repeat's press 30 ms after its release"
    # As a loaded machine delivers them: the press is not yet there when the
    # toolkit looks behind the release for it.
    activate "$panel"
    "$held_key" "$panel" Alt_L d 20 30 || fail "could not hold Alt+D"
    until_true records_read 2 || fail "the debit was not done"
    sleep 1
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  presses-during-debit)
    connect
    step "debit of 100"
    press "$panel" alt+a
    type_keys "100"
    press "$panel" alt+d
    until_true debit_sent 000064 || fail "the debit did not reach the card"
    step "while the card takes its time: Alt+D three times, and 777 typed"
    for _ in 1 2 3; do xdotool key --clearmodifiers alt+d; done
    type_keys "777"
    until_true records_read 2 || fail "the debit was not done"
    step "after it: Debit once more"
    # The last record is read a moment before the handler returns; a press in
    # that moment is thrown away like the others, so press until one lands.
    press_until "$panel" alt+d debit_sent 000000 ||
      fail "the second debit did not reach the card, or not of 0"
    until_true records_read 3 || fail "the second debit was not done"
    step "exit"
    press_until "$panel" alt+x tool_ended || fail "Exit did not end the tool"
    ;;
  close-during-debit)
    # A debit the card refuses, so that its box comes up after the close:
    # the close waits for the box and the rest of the debit, then takes
    # Exit's road.
    connect
    step "debit of 9000, more than the card holds"
    press "$panel" alt+a
    type_keys "9000"
    press "$panel" alt+d
    until_true debit_sent 002328 || fail "the debit did not reach the card"
    step "the window closed while the card takes its time"
    "$close_window" "$panel" || fail "could not ask the window to close"
    step "the refusal"
    box=$(find_window Error) || fail "no Amount too large! box"
    press_until "$box" Return tool_ended || fail "the tool did not end after the box"
    ;;
  hostile-panel)
    # The working directory's korvan.uir has Debit's button read "Debit &x",
    # Credit's "&Debit" and Exit's "Exit", and an entry whose minimum is 100.
    connect
    shot hostile-panel
    step "5 and Alt+D: a debit of 5"
    xdotool key --clearmodifiers alt+a
    type_keys "5"
    press "$panel" alt+d
    until_true debit_sent 000005 || fail "5 and Alt+D did not debit 5"
    until_true records_read 2 || fail "the debit of 5 was not done"
    in_transcript '^> 80E2' && fail "Alt+D credited"
    step "Alt+X: the tool ends"
    press "$panel" alt+x
    ;;
  exit-before-connect)
    step "exit"
    panel=$(find_window Korvan) || fail "no panel"
    press "$panel" alt+x
    box=$(find_window Error) || fail "no Error box"
    shot error
    press_until "$box" Return tool_ended || fail "the tool did not end after the box"
    ;;
  missing-key-file)
    step "the box"
    box=$(find_window Error) || fail "no Error box"
    xdotool search --onlyvisible --name "^Korvan\$" >/dev/null && fail "the panel was shown"
    press_until "$box" Return tool_ended || fail "the tool did not end after the box"
    ;;
  *) fail "no scenario $scenario" ;;
esac
step "end"
until_true tool_ended || { kill "$tool"; fail "the tool did not end"; }
wait "$tool"
echo "status $?"
