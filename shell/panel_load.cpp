// Loading a panel file: where it is looked up, what it may bind, and how
// its controls are bound to the handlers.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "shell/panel.h"
#include "shell/panel_builder.h"
#include "shell/panel_file.h"
#include "shell/panel_legible.h"
#include "shell/panel_state.h"

using panel_state::app;
using panel_state::Panel;
using panel_state::panels;

namespace {

// Dynamic properties by which korvan.uir marks its controls.
constexpr const char* kControlProperty = "controlNumber";
constexpr const char* kCallbackProperty = "callback";
constexpr const char* kCloseControlProperty = "closeControl";

std::vector<PanelCallback> boundCallbacks;
std::vector<int> requiredControls;
const char* closeCallback = nullptr;
int nextHandle = 1;

CtrlCallbackPtr FindCallback(const QString& name) {
  for (const PanelCallback& entry : boundCallbacks) {
    if (name == QLatin1String(entry.name)) return entry.function;
  }
  return nullptr;
}

QString ResolvePanelFile(const char* fileName) {
  // A link is what stands there, even one that leads nowhere (which exists()
  // would pass over).
  const auto holdsAnything = [](const QString& path) {
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymbolicLink();
  };
  const QString name = QString::fromLocal8Bit(fileName);
  if (name.contains(QLatin1Char('/')) || QDir::isAbsolutePath(name)) {
    return holdsAnything(name) ? name : QString();
  }
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QStringList places = {
      QDir::currentPath(),
      exeDir,
      // An installed tree may be unpacked anywhere: look relative to the
      // executable first, then where it was meant to be installed.
      QDir(exeDir).filePath(QStringLiteral(KORVAN_DATADIR_RELATIVE "/korvan")),
      QStringLiteral(KORVAN_DATADIR_ABSOLUTE "/korvan"),
  };
  // The first place that holds anything of that name is where the panel
  // is: what stands there is loaded or refused, never passed over.
  for (const QString& dir : places) {
    const QString candidate = QDir(dir).filePath(name);
    if (holdsAnything(candidate)) return candidate;
  }
  return QString();
}

// Why a panel file is refused: the box says "Failed LoadPanel"; whoever
// restyled the panel needs more.
void SayWhy(const QString& path, const QString& why) {
  std::fprintf(stderr, "korvan: %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
               qPrintable(why));
}

// Finds, reads and builds the panel file into *top: UIENoError, or the
// toolkit's error if there is none or it is refused.
int ReadPanel(const char* fileName, int panelResourceId, QString* path,
              std::unique_ptr<QWidget>* top) {
  *path = ResolvePanelFile(fileName);
  if (path->isEmpty()) return UIEFileWasNotFound;
  if (panelResourceId != 1) return UIEBadPanelResource;

  // Read once, and built by the same reading that checks it: what it does
  // not know is refused, not built.
  QByteArray bytes;
  if (!ReadTrustedPanelFile(*path, &bytes)) return UIEBadPanelFile;
  QString why;
  *top = BuildPanel(bytes, &why);
  if (!*top) {
    SayWhy(*path, why);
    return UIEBadPanelFile;
  }
  return UIENoError;
}

// Binds the built panel's controls to the program: its numbered controls,
// its buttons' handlers, its close control, and their input. Returns the
// panel handle, or UIEBadPanelFile for a panel that binds otherwise than
// SetPanelBindings allows or hides what the operator reads.
int BindPanel(std::unique_ptr<QWidget> top, const QString& path) {
  Panel panel;
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.prepend(top.get());
  for (QWidget* widget : widgets) {
    const QVariant number = widget->property(kControlProperty);
    const QVariant callbackName = widget->property(kCallbackProperty);
    if (!number.isValid()) {
      if (callbackName.isValid()) return UIEBadPanelFile;  // a handler with no control number
      continue;
    }
    bool ok = false;
    const int control = number.toInt(&ok);
    if (!ok || control <= 0 || panel.controls.count(control)) return UIEBadPanelFile;
    panel.controls[control] = widget;
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) panel_state::MakeAmountEntry(spin);
    if (!callbackName.isValid()) continue;
    auto* button = qobject_cast<QPushButton*>(widget);
    CtrlCallbackPtr callback = FindCallback(callbackName.toString());
    if (!button || !callback) return UIEBadPanelFile;
    panel.callbacks[control] = callback;
  }
  for (int control : requiredControls) {
    if (!panel.controls.count(control)) return UIEBadPanelFile;
  }
  // Each handler on one button: a file must not make two buttons debit, or
  // Exit credit.
  for (const PanelCallback& entry : boundCallbacks) {
    int buttons = 0;
    for (const auto& bound : panel.callbacks) buttons += bound.second == entry.function ? 1 : 0;
    if (buttons != 1) return UIEBadPanelFile;
  }
  // Labels show their text as it stands: rich text could load images or
  // links, and look like controls it is not.
  for (QLabel* label : top->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    panel_state::MakeAmountLabel(label);
  }
  // Closing the window does what the program's own close handler does, and
  // only that: without it, closing the window would do nothing at all.
  const QVariant closeControl = top->property(kCloseControlProperty);
  if (!closeControl.isValid()) return UIEBadPanelFile;
  panel.closeControl = closeControl.toInt();
  auto bound = panel.callbacks.find(panel.closeControl);
  if (bound == panel.callbacks.end() || !closeCallback ||
      bound->second != FindCallback(QLatin1String(closeCallback))) {
    return UIEBadPanelFile;
  }
  // Looks must not hide what the operator reads: every control is shown
  // whole, and its text stands out from its background.
  std::vector<QWidget*> controls;
  for (const auto& entry : panel.controls) controls.push_back(entry.second.data());
  QString why;
  if (!ControlsLegible(top.get(), controls, &why)) {
    SayWhy(path, why);
    return UIEBadPanelFile;
  }

  const int handle = nextHandle++;
  for (const auto& [control, callback] : panel.callbacks) {
    auto* button = qobject_cast<QPushButton*>(panel.controls[control].data());
    panel_state::BindButton(button, callback, handle, control);
  }
  panel_state::BindClose(top.get(), handle);
  panel.top = std::move(top);
  panels[handle] = std::move(panel);
  return handle;
}

}  // namespace

void SetPanelBindings(std::initializer_list<PanelCallback> callbacks,
                      std::initializer_list<int> required, const char* closeHandler) {
  boundCallbacks.assign(callbacks.begin(), callbacks.end());
  requiredControls.assign(required.begin(), required.end());
  closeCallback = closeHandler;
}

int LoadPanel(int /*parentPanel*/, const char* fileName, int panelResourceId) {
  if (!app) return UIENoUserInterface;
  QString path;
  std::unique_ptr<QWidget> top;
  const int error = ReadPanel(fileName, panelResourceId, &path, &top);
  if (error != UIENoError) return error;
  return BindPanel(std::move(top), path);
}

// The tool never discards its panel; the tests and the fuzz targets load and
// discard one per case.
int DiscardPanel(int panel) {
  auto it = panels.find(panel);
  if (it == panels.end()) return UIEInvalidPanel;
  // Hidden now, deleted later: a handler of this panel may be on the stack.
  QWidget* top = it->second.top.release();
  top->hide();
  top->deleteLater();
  panels.erase(it);
  return UIENoError;
}

int DisplayPanel(int panel) {
  auto it = panels.find(panel);
  if (it == panels.end()) return UIEInvalidPanel;
  it->second.top->show();
  it->second.top->raise();
  it->second.top->activateWindow();
  return UIENoError;
}
