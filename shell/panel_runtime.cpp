// The toolkit's life, its event loop, the modal boxes and the beep.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "shell/panel.h"
#include "shell/panel_state.h"

using panel_state::app;
using panel_state::panels;

QApplication* panel_state::app = nullptr;
std::map<int, panel_state::Panel> panel_state::panels;

namespace {

// QuitUserInterface ends the loop only while it runs.
bool loopRunning = false;
int beeps = 0;

}  // namespace

UserInterfaceRuntime::UserInterfaceRuntime(int& argc, char** argv) {
#if defined(__unix__) && !defined(__APPLE__)
  // Without a display Qt aborts with a core dump; say what is missing instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs("korvan: no display to show the panel on (DISPLAY is not set)\n", stderr);
    std::exit(1);
  }
#endif
  app = new QApplication(argc, argv);
  // The event loop ends only through QuitUserInterface, never because a
  // message box happened to be the last window.
  QApplication::setQuitOnLastWindowClosed(false);
}

UserInterfaceRuntime::~UserInterfaceRuntime() {
  panels.clear();
  delete app;
  app = nullptr;
}

int RunUserInterface() {
  if (!app) return UIENoUserInterface;
  loopRunning = true;
  const int result = QApplication::exec();
  loopRunning = false;
  return result;
}

int QuitUserInterface(int returnCode) {
  if (!app) return UIENoUserInterface;
  // With no loop to end there is nothing to do; asking Qt anyway would make
  // the next modal box return before it is seen.
  if (loopRunning) QCoreApplication::exit(returnCode);
  return UIENoError;
}

// A window's top widget gets its paint event first in a repaint, its children
// theirs in the same pass; a quit posted from the first one therefore runs
// once the whole panel is in the window.
class QuitWhenDrawn : public QObject {
 public:
  QuitWhenDrawn(QObject* parent, int returnCode) : QObject(parent), returnCode_(returnCode) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      QTimer::singleShot(0, [code = returnCode_] { QuitUserInterface(code); });
      watched->removeEventFilter(this);  // the first paint only
      deleteLater();
    }
    return false;
  }

 private:
  int returnCode_;
};

int QuitUserInterfaceWhenDrawn(int panel, int returnCode) {
  auto it = panels.find(panel);
  if (it == panels.end()) return UIEInvalidPanel;
  QWidget* top = it->second.top.get();
  top->installEventFilter(new QuitWhenDrawn(top, returnCode));
  return UIENoError;
}

int MessagePopup(const char* title, const char* message) {
  if (!app) return UIENoUserInterface;
  QWidget* parent = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title), QString::fromUtf8(message),
                  QMessageBox::Ok, parent);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
  return UIENoError;
}

void Beep() {
  ++beeps;
  QApplication::beep();
}

int BeepCount() { return beeps; }
