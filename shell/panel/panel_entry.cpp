// The amount entry: what may be typed into it, and how it selects its text
// so that what is typed replaces the amount shown.
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QValidator>

#include "shell/panel/panel.h"
#include "shell/panel/panel_builder.h"
#include "shell/panel/panel_state.h"

namespace {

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
// 50. Wraps the entry's own validator, through which every edit goes. The
// entry has neither prefix nor suffix (the panel builder refuses both), so
// its text is the amount as typed.
class AmountValidator : public QValidator {
 public:
  AmountValidator(QSpinBox* spin, QLineEdit* edit)
      : QValidator(spin), own_(edit->validator()), shown_(edit->text()) {}

  State validate(QString& input, int& pos) const override {
    if (!OnlyDigits(input)) {
      Beep();
      return Invalid;
    }
    if (shown_ == QLatin1String("0") && input.size() > 1) {
      if (input.endsWith(QLatin1Char('0')) && pos == input.size() - 1) {
        input.chop(1);  // put in before the 0
        pos = static_cast<int>(input.size());
      } else if (input.startsWith(QLatin1Char('0')) && pos == input.size()) {
        input.remove(0, 1);  // put in after it
        pos = static_cast<int>(input.size());
      }
    }
    State state = own_ ? own_->validate(input, pos) : Invalid;
    // Digits the entry would correct when it is read (below its minimum,
    // say) would send another amount than the one shown. An empty entry may
    // stand: it reads as 0.
    if (state == Intermediate && !input.isEmpty()) state = Invalid;
    if (state == Invalid) {
      Beep();
    } else {
      // Every change of the text comes through here, the program's own too
      // (which the entry makes with its signals blocked): what is accepted
      // is what the entry shows next.
      shown_ = input;
    }
    return state;
  }
  void fixup(QString& input) const override {
    if (own_) own_->fixup(input);
  }

 private:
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
        case Qt::Key_PageDown: return true;
        default: break;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void panel_state::MakeAmountEntry(QSpinBox* spin) {
  // What the entry accepts is the tool's, whatever the file set: every
  // amount the card's three bytes hold, typed, never stepped, from the
  // keyboard.
  spin->setRange(0, kLargestAmount);
  spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
  spin->setFocusPolicy(Qt::StrongFocus);
  spin->setReadOnly(false);
  spin->setSpecialValueText(QString());
  spin->installEventFilter(new SelectOnFocus(spin));
  // ASCII digits on screen, in every locale, and no group separators.
  QLocale digits = QLocale::c();
  digits.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  spin->setLocale(digits);
  spin->setGroupSeparatorShown(false);
  auto* noStepping = new NoStepping(spin);
  spin->installEventFilter(noStepping);
  // Whatever else steps (a context menu's Step up, the buttons' area) steps by nothing.
  spin->setSingleStep(0);
  auto* edit = spin->findChild<QLineEdit*>();
  if (!edit) return;
  edit->installEventFilter(noStepping);
  if (edit->validator()) edit->setValidator(new AmountValidator(spin, edit));
  // 0, not the file's minimum, in the new locale's digits.
  spin->setValue(0);
}

void panel_state::MakeAmountLabel(QLabel* label) {
  if (qobject_cast<QAbstractSpinBox*>(label->buddy())) {
    label->installEventFilter(new SelectBuddyOnShortcut(label));
  }
}
