// What the panel adapter's files share: the toolkit and the loaded panels.
// Only shell/panel/panel_*.cpp include this; nothing outside them sees Qt.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "shell/panel/panel.h"

class QApplication;
class QLabel;
class QPushButton;
class QSpinBox;

namespace panel_state {

struct Panel {
  std::unique_ptr<QWidget> top;
  std::map<int, QPointer<QWidget>> controls;
  std::map<int, CtrlCallbackPtr> callbacks;
  int closeControl = 0;
};

// Null until UserInterfaceRuntime makes it.
extern QApplication* app;
// By panel handle.
extern std::map<int, Panel> panels;

// How a refusal names a widget: its object name, else its class.
inline QString Named(const QWidget* widget) {
  return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                        : widget->objectName();
}

// Whether widget is ancestor or lies inside it.
inline bool Inside(const QWidget* widget, const QWidget* ancestor) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w == ancestor) return true;
  }
  return false;
}

// The widget of a control of a loaded panel, or null with *error set.
QWidget* FindControl(int panel, int control, int* error);

// Whether a handler is running: one runs at a time, and a message box or a
// close of the window waits for it.
extern bool handlerRunning;

// Whether QuitUserInterface has asked the running loop to end.
extern bool loopEnding;

// The operator's input (shell/panel/panel_input.cpp).

// From the toolkit's start to its end, every event passes an input gate
// before its receiver.
void StartInputGate();
void StopInputGate();

// What the operator did while a handler waited on the card (keys, mouse
// presses) has queued meanwhile; it was not meant for what the panel shows
// now. Processes what is queued, throwing input away.
void DiscardQueuedInput();

// A click of the button or its mnemonic runs the handler, one handler at a
// time, with the input that came meanwhile thrown away.
void BindButton(QPushButton* button, CtrlCallbackPtr callback, int handle, int control);

// Closing the window runs the panel's close control, once any running
// handler is done.
void BindClose(QWidget* top, int handle);

// The amount entry's own input (shell/panel/panel_entry.cpp): 0 to 16,777,215,
// starting at 0, only digits, typed over what it shows, and never stepped.
void MakeAmountEntry(QSpinBox* spin);

// A label whose buddy is the amount entry selects it whole by its mnemonic.
void MakeAmountLabel(QLabel* label);

}  // namespace panel_state
