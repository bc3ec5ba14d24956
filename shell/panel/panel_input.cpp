// What the operator's input does on a loaded panel: a press runs its
// button's handler, one at a time, and what is typed or pressed while a
// handler waits on the card is thrown away.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <QWidget>

#include "shell/panel/panel.h"
#include "shell/panel/panel_state.h"

using panel_state::panels;

bool panel_state::handlerRunning = false;

namespace {

// Whether the key that the latest shortcut came from is the keyboard's
// auto-repeat: holding a key down never runs a command again.
bool lastKeyRepeated = false;

// The latest key release: an auto-repeat is a release and a press of the same
// key at the same time. The toolkit only flags the press so when it already
// holds it while handling the release, which a loaded machine may not.
// (No key has scan code 0: before any release, nothing matches.)
struct Release {
  quint32 scanCode = 0;
  quint64 timestamp = 0;
} lastRelease;

bool IsAutoRepeat(const QKeyEvent* key) {
  return key->isAutoRepeat() ||
         (key->nativeScanCode() != 0 && key->nativeScanCode() == lastRelease.scanCode &&
          key->timestamp() == lastRelease.timestamp);
}

// Sees every event before its receiver: notes whether keys are the keyboard's
// auto-repeat, and throws input away while DiscardQueuedInput runs.
class InputGate : public QObject {
 public:
  bool discarding = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // Sent for every key before the shortcuts are tried.
        lastKeyRepeated = IsAutoRepeat(static_cast<QKeyEvent*>(event));
        if (discarding) event->accept();  // no shortcut for it either
        return discarding;
      case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        lastRelease = {key->nativeScanCode(), key->timestamp()};
        return discarding;
      }
      case QEvent::KeyPress:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel: return discarding;
      default: return QObject::eventFilter(watched, event);
    }
  }
};

InputGate* gate = nullptr;

// A window close that came while a handler ran, acted on once it returns.
int closeDeferredFor = 0;

void RunCloseControl(int handle);

// Every button of the panel is released once its handler is done: a button
// held down by a press whose release was thrown away would otherwise stay
// down, and an auto-repeating one would go on clicking.
void ReleaseButtons(int handle) {
  auto it = panels.find(handle);
  if (it == panels.end()) return;
  for (const auto& bound : it->second.callbacks) {
    if (auto* button = qobject_cast<QPushButton*>(it->second.controls[bound.first].data())) {
      button->setDown(false);
    }
  }
}

// A handler may wait on the card for hundreds of milliseconds: the cursor says
// so until it returns (message boxes show the normal cursor meanwhile), and
// what the operator does meanwhile is thrown away, not replayed: keys typed
// into the entry while a debit runs, or Debit pressed again, were not meant
// for what the panel shows afterwards. The buttons are released before the
// queue is processed, so that a release is drawn in the same pass as the new
// balance.
// One handler at a time, whatever the panel holds: a timer (a button's
// auto-repeat) is not input, so it fires while a handler processes the queue
// or shows a box, and must not start another handler inside it. Once Exit has
// ended the loop, nothing else runs either.
bool HandlerMayStart() { return !panel_state::handlerRunning && !panel_state::loopEnding; }

void RunHandler(CtrlCallbackPtr callback, int handle, int control) {
  if (!HandlerMayStart()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  panel_state::handlerRunning = true;
  callback(handle, control, EVENT_COMMIT, nullptr, 0, 0);
  ReleaseButtons(handle);
  panel_state::DiscardQueuedInput();
  panel_state::handlerRunning = false;
  QApplication::restoreOverrideCursor();
  const int deferred = closeDeferredFor;
  closeDeferredFor = 0;
  // A close that came while Exit ran has been answered by Exit itself.
  if (deferred != 0 && !panel_state::loopEnding) RunCloseControl(deferred);
}

void RunCloseControl(int handle) {
  auto it = panels.find(handle);
  if (it == panels.end()) return;
  auto callback = it->second.callbacks.find(it->second.closeControl);
  if (callback != it->second.callbacks.end()) {
    RunHandler(callback->second, handle, it->second.closeControl);
  }
}

// A mnemonic (Alt+C, Alt+D, ...) runs its button's handler at once, with the
// button drawn pressed until the handler returns; the toolkit's own way first
// shows the press for 100 ms. A held-down key's auto-repeat runs nothing.
class PressAtOnce : public QObject {
 public:
  PressAtOnce(QPushButton* button, CtrlCallbackPtr callback, int handle, int control)
      : QObject(button), callback_(callback), handle_(handle), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return QObject::eventFilter(watched, event);
    // Two buttons with the same mnemonic: the toolkit moves the focus instead.
    if (static_cast<QShortcutEvent*>(event)->isAmbiguous()) return false;
    auto* button = static_cast<QPushButton*>(watched);
    if (lastKeyRepeated || !button->isEnabled() || !HandlerMayStart()) return true;
    button->setDown(true);
    button->repaint();
    RunHandler(callback_, handle_, control_);
    return true;
  }

 private:
  CtrlCallbackPtr callback_;
  int handle_;
  int control_;
};

// Closing the window acts as the panel's close control, so that the window
// manager's close button and Exit take the same road.
class CloseFilter : public QObject {
 public:
  CloseFilter(QWidget* top, int handle) : QObject(top), handle_(handle) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    event->ignore();
    // The loop is ending already: the close has nothing left to do.
    if (panel_state::loopEnding) return true;
    // Closed while a handler runs: Exit's road, once that handler is done.
    if (panel_state::handlerRunning) {
      closeDeferredFor = handle_;
      return true;
    }
    RunCloseControl(handle_);
    return true;
  }

 private:
  int handle_;
};

}  // namespace

void panel_state::StartInputGate() {
  gate = new InputGate;
  app->installEventFilter(gate);
}

void panel_state::StopInputGate() {
  delete gate;
  gate = nullptr;
}

void panel_state::DiscardQueuedInput() {
  if (!gate) return;
  gate->discarding = true;
  // Twice: the first pass reads what the window system queued, the second
  // delivers what that pass turned into events.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  gate->discarding = false;
}

void panel_state::BindButton(QPushButton* button, CtrlCallbackPtr callback, int handle,
                             int control) {
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [callback, handle, control] { RunHandler(callback, handle, control); });
  button->installEventFilter(new PressAtOnce(button, callback, handle, control));
}

void panel_state::BindClose(QWidget* top, int handle) {
  top->installEventFilter(new CloseFilter(top, handle));
}
