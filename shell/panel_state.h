// What the panel adapter's files share: the toolkit and the loaded panels.
// Only shell/panel_*.cpp include this; nothing outside them sees Qt.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "shell/panel.h"

class QApplication;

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

// The widget of a control of a loaded panel, or null with *error set.
QWidget* FindControl(int panel, int control, int* error);

// How many handlers are running (a handler's message box may start another,
// through a close of the window, only once it has returned).
extern int handlersRunning;

// Whether QuitUserInterface has asked the running loop to end.
extern bool loopEnding;

// Whether the key that the latest shortcut came from is the keyboard's
// auto-repeat: holding a key down never runs a command again.
extern bool lastKeyRepeated;

// What the operator did while a handler waited on the card (keys, mouse
// presses) has queued meanwhile; it was not meant for what the panel shows
// now. Processes what is queued, throwing input away.
void DiscardQueuedInput();

}  // namespace panel_state
