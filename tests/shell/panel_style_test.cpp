// The style sheet reader: what it takes, what it refuses, and which rules it
// sees as holding only in some state of a control.
#include "shell/panel/panel_style.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <string>

namespace {

// Each row goes through ReadStyleSheet by itself, and whether the optional it returns holds a
// value is what counts as taken or refused. The checks are EXPECT, so one wrong row is reported
// and the rows after it still run.
TEST(StyleSheetReader, TakesWhatDesignerWritesAndRefusesWhatItCannotRead) {
  struct Sheet {
    const char* text;
    bool read;
  };
  for (const Sheet& s : {
           Sheet{"", true},
           Sheet{"color: #202020; background: white;", true},
           Sheet{"QPushButton { padding: 6px; color: #202020; }", true},
           Sheet{"QSpinBox { background: #ffffe0; border: 2px solid #806000; padding: 2px; }",
                 true},
           Sheet{"QFrame#row > QLabel, .QLabel[flat=\"true\"] { font: bold 14pt \"DejaVu Sans\" }",
                 true},
           Sheet{"/* the till */ QLabel { color: rgb(20, 40, 120); }", true},
           Sheet{"QPushButton:hover { color: red }", true},  // read; judged after layout
           Sheet{"background: url(credit.txt)", false},
           Sheet{"qproperty-autoRepeat: true", false},
           Sheet{"background: \\75rl(credit.txt)", false},
           Sheet{"background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 black, "
                 "stop: 1 white)",
                 false},
           Sheet{"@import \"x.qss\";", false},
           Sheet{"QLabel { color: red", false},
           Sheet{"QLabel { color: red } }", false},
           Sheet{"QLabel { QPushButton { color: red } }", false},
           Sheet{"QLabel { color: red } stray", false},
           Sheet{"QLabel /* open", false},
           Sheet{"QLabel { font-family: \"a;b\" }", false},  // a string that ends a declaration
           Sheet{"QLabel { color }", false},
           Sheet{"QLa%bel { color: red }", false},
           Sheet{"QLabel:: { color: red }", false},
       }) {
    // Fresh for each row, so that the reason given for one refused sheet cannot pass as the reason
    // for the next.
    QString why;
    const auto rules = ReadStyleSheet(QString::fromUtf8(s.text), &why);
    EXPECT_EQ(rules.has_value(), s.read) << s.text << ": " << why.toStdString();
    // A refusal must also say why; for a sheet that is read, the reason is left unchecked.
    if (!s.read) {
      EXPECT_FALSE(why.isEmpty()) << s.text;
    }
  }
}

// A rule's subject, matched against the tool's controls.
TEST(StyleSheetReader, SeesWhichRulesChangeWhichControlByState) {
  // Declared first and on the stack: as their parent it deletes the three controls when the test
  // ends, so nothing here deletes them.
  QWidget top;
  auto* balance = new QLabel(&top);
  balance->setObjectName(QStringLiteral("balance"));
  auto* debit = new QPushButton(&top);
  debit->setObjectName(QStringLiteral("debit"));
  auto* entry = new QSpinBox(&top);
  struct Case {
    const char* sheet;
    QWidget* control;
    // True takes both halves in one selector: "QPushButton:hover" against balance is false because
    // a label is no push button, and "QPushButton" against debit is false because it names no
    // state.
    bool byState;  // a rule of the sheet holds in some state only, and may apply to the control
  };
  // May apply is wider than does apply. No ancestor here is named x and debit is not flat, yet
  // "QWidget#x QLabel:hover" and "[flat=\"true\"]:checked" expect true: the ancestors and the
  // attribute do not rule a control out. A negated state such as ":!focus" counts as a state,
  // while ":enabled" and ":disabled" do not.
  for (const Case& c : {
           Case{"QPushButton:hover { color: red }", debit, true},
           Case{"QPushButton:hover { color: red }", balance, false},
           Case{"QFrame:focus { color: red }", balance, true},  // a label is a frame
           Case{".QFrame:focus { color: red }", balance, false},
           Case{"#debit:pressed { color: red }", debit, true},
           Case{"#debit:pressed { color: red }", balance, false},
           Case{"*:!focus { color: red }", entry, true},
           Case{"QWidget#x QLabel:hover { color: red }", balance, true},
           Case{"QPushButton[flat=\"true\"]:checked { color: red }", debit, true},
           Case{"QAbstractSpinBox::up-button:hover { width: 9px }", entry, true},
           Case{"QPushButton:disabled { color: gray }", debit, false},
           Case{"QPushButton:enabled { color: black }", debit, false},
           Case{"QPushButton { color: black }", debit, false},
           Case{"color: black", debit, false},
       }) {
    QString why;
    const auto rules = ReadStyleSheet(QString::fromUtf8(c.sheet), &why);
    // ASSERT, unlike the check at the end of the loop, because the rules are dereferenced next; a
    // sheet that is refused ends the whole test.
    ASSERT_TRUE(rules.has_value()) << c.sheet << ": " << why.toStdString();
    bool byState = false;
    for (const StyleRule& rule : *rules) {
      for (const StyleSubject& subject : rule.subjects) {
        // Both questions are put to the same subject, so a stateful subject for one control and a
        // plain one for another do not add up to true. Once true, the result stays true for the
        // rest of the sheet.
        byState = byState || (ChangesByState(subject) && SubjectMayMatch(subject, c.control));
      }
    }
    EXPECT_EQ(byState, c.byState) << c.sheet << " on " << c.control->metaObject()->className();
  }
}

}  // namespace
