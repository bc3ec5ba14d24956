// The toolkit's life, its event loop, the modal boxes and the beep.
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/panel/panel.h"
#include "shell/panel/panel_state.h"

using panel_state::app;
using panel_state::panels;

QApplication* panel_state::app = nullptr;
std::map<int, panel_state::Panel> panel_state::panels;
bool panel_state::loopEnding = false;

namespace {

// QuitUserInterface ends the loop only while it runs.
bool loopRunning = false;
// What the next box says under its message.
std::string popupDetail;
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
  panel_state::StartInputGate();
}

UserInterfaceRuntime::~UserInterfaceRuntime() {
  panels.clear();
  panel_state::StopInputGate();
  delete app;
  app = nullptr;
}

int RunUserInterface() {
  if (!app) return UIENoUserInterface;
  loopRunning = true;
  const int result = QApplication::exec();
  loopRunning = false;
  panel_state::loopEnding = false;
  return result;
}

int QuitUserInterface(int returnCode) {
  if (!app) return UIENoUserInterface;
  // With no loop to end there is nothing to do; asking Qt anyway would make
  // the next modal box return before it is seen.
  if (loopRunning) {
    QCoreApplication::exit(returnCode);
    panel_state::loopEnding = true;
  }
  return UIENoError;
}

int MessagePopup(const char* title, const char* message) {
  if (!app) return UIENoUserInterface;
  QWidget* parent = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(title), QString::fromUtf8(message),
                  QMessageBox::Ok, parent);
  if (!popupDetail.empty()) {
    const QString detail = QString::fromStdString(popupDetail);
    box.setInformativeText(detail);
    popupDetail.clear();
    // The box is as wide as its short message would make it, and would break
    // a path or a reason every few words: it grows to take the line under it
    // whole, up to about sixty characters a line.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      const QFontMetrics metrics = box.fontMetrics();
      const int width = qMin(metrics.horizontalAdvance(detail), 60 * metrics.averageCharWidth());
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  // A key pressed while the card was busy must not answer the box.
  if (panel_state::handlerRunning) panel_state::DiscardQueuedInput();
  box.exec();
  if (busy) QApplication::restoreOverrideCursor();
  return UIENoError;
}

void SetPopupDetail(const char* detail) { popupDetail = detail ? detail : ""; }

void Beep() {
  ++beeps;
  QApplication::beep();
}

int BeepCount() { return beeps; }
