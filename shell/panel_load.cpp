// Loading a panel file: where it is looked up, what it may bind, and the
// keyboard behaviour of the loaded panel.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QShortcutEvent>
#include <QSpinBox>
#include <QTimer>
#include <QValidator>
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
void RunHandler(CtrlCallbackPtr callback, int handle, int control) {
  if (panel_state::handlersRunning > 0 || panel_state::loopEnding) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++panel_state::handlersRunning;
  callback(handle, control, EVENT_COMMIT, nullptr, 0, 0);
  ReleaseButtons(handle);
  panel_state::DiscardQueuedInput();
  --panel_state::handlersRunning;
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
    if (panel_state::lastKeyRepeated || !button->isEnabled() || panel_state::handlersRunning > 0) {
      return true;
    }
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
  explicit CloseFilter(int handle) : QObject(nullptr), handle_(handle) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    event->ignore();
    // The loop is ending already: the close has nothing left to do.
    if (panel_state::loopEnding) return true;
    // Closed while a handler runs: Exit's road, once that handler is done.
    if (panel_state::handlersRunning > 0) {
      closeDeferredFor = handle_;
      return true;
    }
    RunCloseControl(handle_);
    return true;
  }

 private:
  int handle_;
};

// A number entry selects its whole text whenever it gains focus, however it
// gains it, so that what the operator types replaces the old amount instead
// of joining it ("0" and a typed 5 must not read 50).
class SelectOnFocus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      auto* spin = static_cast<QAbstractSpinBox*>(watched);
      QTimer::singleShot(0, spin, [spin] { spin->selectAll(); });
    }
    return QObject::eventFilter(watched, event);
  }
};

// Alt+A (the mnemonic of the entry's label) always selects the whole entry,
// also when the entry already has the focus and so gets no focus-in: what is
// typed next replaces the amount, 100 and then 200 never read 100200.
class SelectBuddyOnShortcut : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return QObject::eventFilter(watched, event);
    // The label moves the focus first; the selection follows at once, before
    // the next key is read.
    static_cast<QObject*>(watched)->event(event);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(static_cast<QLabel*>(watched)->buddy())) {
      spin->selectAll();
    }
    return true;
  }
};

// Where the amount as typed lies in the entry's text: between its prefix and
// its suffix.
struct Typed {
  int start;
  int size;
};

Typed AmountIn(const QAbstractSpinBox* spin, const QString& text) {
  Typed typed{0, static_cast<int>(text.size())};
  if (const auto* numbers = qobject_cast<const QSpinBox*>(spin)) {
    if (text.startsWith(numbers->prefix())) {
      typed.start = static_cast<int>(numbers->prefix().size());
      typed.size -= typed.start;
    }
    if (text.mid(typed.start).endsWith(numbers->suffix())) {
      typed.size -= static_cast<int>(numbers->suffix().size());
    }
  }
  return typed;
}

QString AmountText(const QAbstractSpinBox* spin, const QString& text) {
  const Typed typed = AmountIn(spin, text);
  return text.mid(typed.start, typed.size);
}

bool OnlyDigits(const QString& text) {
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

// The amount is a whole number of the card's units, typed in the digits 0 to
// 9 whatever the locale: a group separator ("1,5" read as 15), a sign, a
// letter or another script's digit is refused, typed, pasted or dropped
// alike, as is a change the entry's own rules refuse (an eighth digit past
// 16,777,215). A refusal is heard and leaves the entry as it was, so that the
// amount on screen is always what was typed. Digits put beside the cleared
// "0", wherever the cursor stood, replace it: "0" and a typed 5 read 5, not
// 50. Wraps the entry's own validator, through which every edit goes.
class AmountValidator : public QValidator {
 public:
  AmountValidator(QAbstractSpinBox* spin, QLineEdit* edit)
      : QValidator(spin),
        spin_(spin),
        own_(edit->validator()),
        shown_(AmountText(spin, edit->text())) {}

  State validate(QString& input, int& pos) const override {
    const Typed typed = AmountIn(spin_, input);
    QString digits = input.mid(typed.start, typed.size);
    if (!OnlyDigits(digits)) {
      Beep();
      return Invalid;
    }
    const int cursor = pos - typed.start;
    if (shown_ == QLatin1String("0") && digits.size() > 1) {
      bool beside = false;
      if (digits.endsWith(QLatin1Char('0')) && cursor == digits.size() - 1) {
        digits.chop(1);  // put in before the 0
        beside = true;
      } else if (digits.startsWith(QLatin1Char('0')) && cursor == digits.size()) {
        digits.remove(0, 1);  // put in after it
        beside = true;
      }
      if (beside) {
        input.replace(typed.start, typed.size, digits);
        pos = typed.start + static_cast<int>(digits.size());
      }
    }
    const State state = own_ ? own_->validate(input, pos) : Invalid;
    if (state == Invalid) {
      Beep();
    } else {
      // Every change of the text comes through here, the program's own too
      // (which the entry makes with its signals blocked): what is accepted
      // is what the entry shows next.
      shown_ = AmountText(spin_, input);
    }
    return state;
  }
  void fixup(QString& input) const override {
    if (own_) own_->fixup(input);
  }

 private:
  QAbstractSpinBox* spin_;
  QPointer<const QValidator> own_;
  mutable QString shown_;  // the amount the entry shows now
};

// The amount changes only by what is typed: the arrow keys, Page Up and Down
// and the mouse wheel would step it silently, with no buttons to show it.
class NoStepping : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) return true;
    if (event->type() == QEvent::KeyPress) {
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
          return true;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

void MakeAmountEntry(QAbstractSpinBox* spin) {
  spin->installEventFilter(new SelectOnFocus(spin));
  // ASCII digits on screen, in every locale, and no group separators.
  QLocale digits = QLocale::c();
  digits.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  spin->setLocale(digits);
  spin->setGroupSeparatorShown(false);
  auto* noStepping = new NoStepping(spin);
  spin->installEventFilter(noStepping);
  // Whatever else steps (a context menu's Step up, the buttons' area) steps by nothing.
  if (auto* numbers = qobject_cast<QSpinBox*>(spin)) numbers->setSingleStep(0);
  auto* edit = spin->findChild<QLineEdit*>();
  if (!edit) return;
  edit->installEventFilter(noStepping);
  if (edit->validator()) edit->setValidator(new AmountValidator(spin, edit));
  // The text in the new locale's digits.
  if (auto* numbers = qobject_cast<QSpinBox*>(spin)) numbers->setValue(numbers->value());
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
  const QString path = ResolvePanelFile(fileName);
  if (path.isEmpty()) return UIEFileWasNotFound;
  if (panelResourceId != 1) return UIEBadPanelResource;

  // Read once, and built by the same reading that checks it: what it does
  // not know is refused, not built.
  QByteArray bytes;
  if (!ReadTrustedPanelFile(path, &bytes)) return UIEBadPanelFile;
  QString why;
  std::unique_ptr<QWidget> top = BuildPanel(bytes, &why);
  if (!top) {
    // The box says "Failed LoadPanel"; whoever restyled the panel needs more.
    std::fprintf(stderr, "korvan: %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(why));
    return UIEBadPanelFile;
  }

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
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) MakeAmountEntry(spin);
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
    if (qobject_cast<QAbstractSpinBox*>(label->buddy())) {
      label->installEventFilter(new SelectBuddyOnShortcut(label));
    }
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
  if (!ControlsLegible(top.get(), controls, &why)) {
    std::fprintf(stderr, "korvan: %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(why));
    return UIEBadPanelFile;
  }

  const int handle = nextHandle++;
  for (const auto& [control, callback] : panel.callbacks) {
    auto* button = qobject_cast<QPushButton*>(panel.controls[control].data());
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handle, control = control, callback = callback] {
                       RunHandler(callback, handle, control);
                     });
    button->installEventFilter(new PressAtOnce(button, callback, handle, control));
  }
  auto* filter = new CloseFilter(handle);
  filter->setParent(top.get());
  top->installEventFilter(filter);
  panel.top = std::move(top);
  panels[handle] = std::move(panel);
  return handle;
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
