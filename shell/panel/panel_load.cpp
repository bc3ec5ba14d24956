// Loading a panel file: where it is looked up, what it may bind, and how
// its controls are bound to the handlers.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/panel/panel.h"
#include "shell/panel/panel_bind.h"
#include "shell/panel/panel_builder.h"
#include "shell/panel/panel_file.h"
#include "shell/panel/panel_legible.h"
#include "shell/panel/panel_state.h"

using panel_state::app;
using panel_state::Inside;
using panel_state::Named;
using panel_state::Panel;
using panel_state::panels;

namespace {

// Dynamic properties by which korvan.uir marks its controls.
constexpr const char* kControlProperty = "controlNumber";
constexpr const char* kCallbackProperty = "callback";
constexpr const char* kCloseControlProperty = "closeControl";

std::vector<PanelCallback> boundCallbacks;
std::vector<PanelControl> requiredControls;
const char* closeCallback = nullptr;
int nextHandle = 1;

const PanelCallback* FindBinding(const QString& name) {
  for (const PanelCallback& entry : boundCallbacks) {
    if (name == QLatin1String(entry.name)) return &entry;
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

// Why the latest load found no panel or refused it.
std::string loadReason;

// Why a panel file is refused: the box says "Failed LoadPanel"; whoever
// restyled the panel needs more, on standard error and under the box's text.
void SayWhy(const QString& path, const QString& why) {
  loadReason = (QDir::toNativeSeparators(path) + QStringLiteral(": ") + why).toStdString();
  std::fprintf(stderr, "korvan: %s\n", loadReason.c_str());
}

// Finds, reads and builds the panel file into *top: UIENoError, or the
// toolkit's error if there is none or it is refused.
int ReadPanel(const char* fileName, int panelResourceId, QString* path,
              std::unique_ptr<QWidget>* top) {
  *path = ResolvePanelFile(fileName);
  if (path->isEmpty()) {
    loadReason =
        (QStringLiteral("no %1 in the working folder (%2) nor beside the program")
             .arg(QString::fromLocal8Bit(fileName), QDir::toNativeSeparators(QDir::currentPath())))
            .toStdString();
    return UIEFileWasNotFound;
  }
  if (panelResourceId != 1) return UIEBadPanelResource;

  // Read once, and built by the same reading that checks it: what it does
  // not know is refused, not built.
  QByteArray bytes;
  QString why;
  if (!ReadTrustedPanelFile(*path, &bytes, &why)) {
    SayWhy(*path, why);
    return UIEBadPanelFile;
  }
  *top = BuildPanel(bytes, &why);
  if (!*top) {
    SayWhy(*path, why);
    return UIEBadPanelFile;
  }
  return UIENoError;
}

// The text as a screen reader says it: "&Amount" is "Amount".
QString WithoutMnemonic(const QString& text) {
  QString plain;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) {
      plain += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
      plain += text[++i];  // "&&" is an ampersand
    }
  }
  return plain;
}

// The classes a panel may hold beside its bound controls: they show, and
// take no input.
bool TakesNoInput(const QWidget* widget) {
  const char* name = widget->metaObject()->className();
  return qstrcmp(name, "QWidget") == 0 || qstrcmp(name, "QFrame") == 0 ||
         qstrcmp(name, "QLabel") == 0 || qstrcmp(name, "QGroupBox") == 0;
}

// A window shown unfocused must read as it does focused: a palette's
// inactive colours are its active ones, so that text drawn in its
// background's colour in one of them cannot hide behind a check of the other.
void OneLookFocusedOrNot(QWidget* widget) {
  if (!widget->testAttribute(Qt::WA_SetPalette)) return;
  QPalette palette = widget->palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    if (r == QPalette::NoRole) continue;
    palette.setBrush(QPalette::Inactive, r, palette.brush(QPalette::Active, r));
  }
  widget->setPalette(palette);
}

// What carries meaning is the program's, whatever the file says: a bound
// button says its handler's words, a number shows the program's value, and
// the entry takes amounts. The file's values are overwritten, not refused,
// so that a restyled panel keeps loading.
void MakeMeaning(const Panel& panel, const std::map<int, const PanelCallback*>& bindings,
                 QWidget* top) {
  for (const auto& [control, binding] : bindings) {
    auto* button = qobject_cast<QPushButton*>(panel.controls.at(control).data());
    const QString text = QString::fromUtf8(binding->text);
    button->setText(text);
    button->setAccessibleName(WithoutMnemonic(text));
    button->setAccessibleDescription(QString());
  }
  // Tips are read aloud too; the controls' are the tool's, and it has none.
  for (const auto& numbered : panel.controls) {
    numbered.second->setToolTip(QString());
    numbered.second->setStatusTip(QString());
    numbered.second->setWhatsThis(QString());
  }
  for (const PanelControl& required : requiredControls) {
    QWidget* widget = panel.controls.at(required.number).data();
    if (required.kind == ControlKind::Number) {
      auto* label = static_cast<QLabel*>(widget);
      label->setText(QStringLiteral("0"));
      // Read by its text, the number: a Qt label with a name is read by it.
      label->setAccessibleName(QString());
      label->setAccessibleDescription(QString());
    } else if (required.kind == ControlKind::Entry) {
      auto* spin = static_cast<QSpinBox*>(widget);
      panel_state::MakeAmountEntry(spin);
      QString caption = QStringLiteral("Amount");
      for (QLabel* label : top->findChildren<QLabel*>()) {
        if (label->buddy() == spin) {
          caption = WithoutMnemonic(label->text());
          break;
        }
      }
      spin->setAccessibleName(caption);
      spin->setAccessibleDescription(QString());
    }
  }
}

// A caption's mnemonic only moves the focus; no caption may take a key a
// button uses (Alt+D must debit), nor one another caption takes.
bool MnemonicsOwnTheirKeys(const std::map<int, const PanelCallback*>& bindings, QWidget* top,
                           QString* why) {
  QList<QKeySequence> buttonKeys;
  for (const auto& bound : bindings) {
    buttonKeys.append(QKeySequence::mnemonic(QString::fromUtf8(bound.second->text)));
  }
  QList<QKeySequence> captionKeys;
  // A label takes a key only with a buddy; a group box's title always does.
  std::vector<std::pair<QWidget*, QString>> captions;
  for (QLabel* label : top->findChildren<QLabel*>()) {
    if (label->buddy()) captions.emplace_back(label, label->text());
  }
  for (QGroupBox* box : top->findChildren<QGroupBox*>()) captions.emplace_back(box, box->title());
  for (const auto& [caption, text] : captions) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty()) continue;
    const QString keyName = key.toString(QKeySequence::PortableText);
    if (buttonKeys.contains(key)) {
      *why = QStringLiteral("the caption %1 takes %2, a button's key").arg(Named(caption), keyName);
      return false;
    }
    if (captionKeys.contains(key)) {
      *why = QStringLiteral("two captions take %1").arg(keyName);
      return false;
    }
    captionKeys.append(key);
  }
  return true;
}

// Binds the built panel's controls to the program: its numbered controls,
// its buttons' handlers, its close control, and their input. Returns the
// panel handle, or UIEBadPanelFile, with *why saying why, for a panel that
// binds otherwise than SetPanelBindings allows or hides what the operator
// reads.
int Bind(std::unique_ptr<QWidget> top, QString* why) {
  const auto refuse = [why](const QString& what) {
    *why = what;
    return UIEBadPanelFile;
  };
  Panel panel;
  std::map<int, const PanelCallback*> bindings;
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.prepend(top.get());
  for (QWidget* widget : widgets) {
    const QVariant number = widget->property(kControlProperty);
    const QVariant callbackName = widget->property(kCallbackProperty);
    if (!number.isValid()) {
      if (callbackName.isValid()) {
        return refuse(QStringLiteral("%1 runs %2 but has no control number")
                          .arg(Named(widget), callbackName.toString()));
      }
      continue;
    }
    bool ok = false;
    const int control = number.toInt(&ok);
    if (!ok || control <= 0)
      return refuse(QStringLiteral("%1 has no control number").arg(Named(widget)));
    if (panel.controls.count(control)) {
      return refuse(QStringLiteral("control %1 given twice").arg(control));
    }
    panel.controls[control] = widget;
    if (!callbackName.isValid()) continue;
    const PanelCallback* binding = FindBinding(callbackName.toString());
    if (!binding) {
      return refuse(QStringLiteral("%1 runs %2, which the tool does not have")
                        .arg(Named(widget), callbackName.toString()));
    }
    if (!qobject_cast<QPushButton*>(widget)) {
      return refuse(QStringLiteral("%1 runs %2 but is no push button")
                        .arg(Named(widget), callbackName.toString()));
    }
    bindings[control] = binding;
  }
  QWidget* entry = nullptr;
  for (const PanelControl& required : requiredControls) {
    auto found = panel.controls.find(required.number);
    if (found == panel.controls.end()) {
      return refuse(QStringLiteral("no control %1").arg(required.number));
    }
    QWidget* widget = found->second.data();
    const char* className = widget->metaObject()->className();
    if (required.kind == ControlKind::Number && !qobject_cast<QLabel*>(widget)) {
      return refuse(QStringLiteral("control %1 is a %2, not a label")
                        .arg(required.number)
                        .arg(QLatin1String(className)));
    }
    if (required.kind == ControlKind::Entry) {
      if (!qobject_cast<QSpinBox*>(widget)) {
        return refuse(QStringLiteral("control %1 is a %2, not a number entry")
                          .arg(required.number)
                          .arg(QLatin1String(className)));
      }
      entry = widget;
    }
  }
  // Each handler on one button: a file must not make two buttons debit, or
  // Exit credit.
  for (const PanelCallback& binding : boundCallbacks) {
    int buttons = 0;
    for (const auto& bound : bindings) buttons += bound.second == &binding ? 1 : 0;
    if (buttons == 0) {
      // Said in the words of Designer's property editor, where it is mended.
      return refuse(QStringLiteral("no button has the callback %1, which %2 needs")
                        .arg(QLatin1String(binding.name))
                        .arg(QString::fromUtf8(binding.text).remove(QLatin1Char('&'))));
    }
    if (buttons > 1) {
      return refuse(QStringLiteral("%1 buttons have the callback %2; it belongs on one")
                        .arg(buttons)
                        .arg(QLatin1String(binding.name)));
    }
  }
  // Nothing else takes input: a second entry laid over the amount, or a
  // button that runs nothing, would take what the operator meant for the
  // tool.
  for (QWidget* widget : widgets) {
    if (widget == top.get() || (entry && Inside(widget, entry))) continue;
    const QVariant number = widget->property(kControlProperty);
    if (number.isValid() && bindings.count(number.toInt())) continue;
    if (!TakesNoInput(widget)) {
      return refuse(QStringLiteral("%1, a %2, takes input the tool does not read")
                        .arg(Named(widget), QLatin1String(widget->metaObject()->className())));
    }
  }
  // Closing the window does what the program's own close handler does, and
  // only that: without it, closing the window would do nothing at all.
  const QVariant closeControl = top->property(kCloseControlProperty);
  if (!closeControl.isValid()) return refuse(QStringLiteral("no closeControl on the window"));
  panel.closeControl = closeControl.toInt();
  auto bound = bindings.find(panel.closeControl);
  if (bound == bindings.end() || !closeCallback ||
      qstrcmp(bound->second->name, closeCallback) != 0) {
    return refuse(QStringLiteral("closing the window would not run %1")
                      .arg(QLatin1String(closeCallback ? closeCallback : "the close handler")));
  }

  MakeMeaning(panel, bindings, top.get());
  // Labels show their text as it stands: rich text could load images or
  // links, and look like controls it is not.
  for (QLabel* label : top->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    panel_state::MakeAmountLabel(label);
  }
  for (QWidget* widget : widgets) OneLookFocusedOrNot(widget);
  if (!MnemonicsOwnTheirKeys(bindings, top.get(), why)) return UIEBadPanelFile;
  // Looks must not hide what the operator reads, nor stand in for it.
  std::vector<QWidget*> controls;
  for (const auto& numbered : panel.controls) controls.push_back(numbered.second.data());
  if (!ControlsLegible(top.get(), controls, why)) return UIEBadPanelFile;

  const int handle = nextHandle++;
  for (const auto& [control, binding] : bindings) panel.callbacks[control] = binding->function;
  for (const auto& [control, callback] : panel.callbacks) {
    auto* button = qobject_cast<QPushButton*>(panel.controls[control].data());
    panel_state::BindButton(button, callback, handle, control);
  }
  panel_state::BindClose(top.get(), handle);
  panel.top = std::move(top);
  panels[handle] = std::move(panel);
  return handle;
}

int BindPanel(std::unique_ptr<QWidget> top, const QString& path) {
  QString why;
  const int handle = Bind(std::move(top), &why);
  if (handle < 0) SayWhy(path, why);
  return handle;
}

}  // namespace

void SetPanelBindings(std::initializer_list<PanelCallback> callbacks,
                      std::initializer_list<PanelControl> required, const char* closeHandler) {
  boundCallbacks.assign(callbacks.begin(), callbacks.end());
  requiredControls.assign(required.begin(), required.end());
  closeCallback = closeHandler;
}

const char* PanelLoadReason() { return loadReason.c_str(); }

int LoadPanel(int /*parentPanel*/, const char* fileName, int panelResourceId) {
  if (!app) return UIENoUserInterface;
  loadReason.clear();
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

int LoadPanelBytes(const QByteArray& bytes, QString* why) {
  if (!app) return UIENoUserInterface;
  std::unique_ptr<QWidget> top = BuildPanel(bytes, why);
  if (!top) return UIEBadPanelFile;
  return Bind(std::move(top), why);
}

int DisplayPanel(int panel) {
  auto it = panels.find(panel);
  if (it == panels.end()) return UIEInvalidPanel;
  it->second.top->show();
  it->second.top->raise();
  it->second.top->activateWindow();
  return UIENoError;
}
