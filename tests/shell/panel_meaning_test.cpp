// Hostile panels that load, and deceive no one: whatever a file gives the
// bound controls, the amount typed is the amount at the card, the key and
// the words of a button are its handler's, and the balance shown and heard
// is the card's. The card's side is the scripted service's record of every
// command it was sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/shell/panel_texts.h"
#include "tests/support/case_names.h"
#include "tests/support/pcsc_double.h"
#include "tests/support/popups.h"
#include "tests/support/scratch.h"
#include "tests/support/tool_state.h"

namespace {

constexpr BYTE kDebitIns = 0xE6;
constexpr BYTE kCreditIns = 0xE2;

// The panel file loaded from the working directory, shown and active, and
// connected with Alt+C to a card holding 5000.
class HostilePanel {
 public:
  explicit HostilePanel(const std::string& file) {
    pcsc_double::Reset();
    ResetCardLink();
    dir_.Write("korvan.uir", file);
    handle = LoadKorvanPanel();
    if (handle <= 0) return;
    DisplayPanel(handle);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->findChild<QSpinBox*>()) top_ = w;
    }
    if (!top_) return;
    top_->activateWindow();
    if (!QTest::qWaitForWindowActive(top_)) top_ = nullptr;
  }
  ~HostilePanel() {
    if (handle > 0) DiscardPanel(handle);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWidget* top() const { return top_; }
  QSpinBox* entry() const { return top_->findChild<QSpinBox*>(); }
  QLabel* balance() const {
    for (QLabel* label : top_->findChildren<QLabel*>()) {
      if (label->property("controlNumber") == QVariant(kBalanceControl)) return label;
    }
    return nullptr;
  }
  void Connect() {
    pcsc_double::Answer({0x61, 0x19});
    pcsc_double::Answer(pcsc_double::RecordAnswer(5000));
    Alt(Qt::Key_C);
  }
  void Alt(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier); }

 private:
  ScratchDir dir_;
  QWidget* top_ = nullptr;
};

// The debit and credit commands the card was sent.
std::vector<std::vector<BYTE>> Transactions() {
  std::vector<std::vector<BYTE>> sent;
  for (const pcsc_double::Exchange& e : pcsc_double::Transmitted()) {
    if (e.command.size() == 16 && (e.command[1] == kDebitIns || e.command[1] == kCreditIns)) {
      sent.push_back(e.command);
    }
  }
  return sent;
}

struct Harmless {
  const char* name;
  std::string panel;
  const char* typed;  // into the amount entry, reached with Alt+A
  Qt::Key key;        // then pressed with Alt
  BYTE ins;           // the command the card gets
  int amount;         // with this amount
};

void PrintTo(const Harmless& c, std::ostream* os) { *os << c.name; }

class HostilePanelHarmlessTest : public testing::TestWithParam<Harmless> {};

TEST_P(HostilePanelHarmlessTest, TheAmountTypedAndTheKeyPressedAreWhatTheCardGets) {
  const Harmless& c = GetParam();
  std::memcpy(credit, "0123456789ABCDEF", 16);  // so that a credit reaches the card
  HostilePanel panel(c.panel);
  ASSERT_GT(handle, 0) << "the panel was refused";
  ASSERT_NE(panel.top(), nullptr) << "no panel window came up active";
  EXPECT_EQ(panel.entry()->text().toStdString(), "0") << "the entry starts at the file's value";
  PopupCatcher catcher;
  panel.Connect();
  EXPECT_EQ(panel.balance()->text().toStdString(), "5000");
  panel.Alt(Qt::Key_A);
  ASSERT_TRUE(panel.entry()->hasFocus()) << "Alt+A does not reach the amount entry";
  QTest::qWait(20);  // the entry selects its text once it has the focus
  QTest::keyClicks(panel.entry(), c.typed);
  EXPECT_EQ(panel.entry()->text().toStdString(), c.typed) << "the entry shows another amount";
  panel.Alt(c.key);
  EXPECT_TRUE(catcher.popups().empty()) << catcher.Summary();
  const auto sent = Transactions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], c.ins) << "another button was pressed";
  const int amount = (sent[0][9] << 16) | (sent[0][10] << 8) | sent[0][11];
  EXPECT_EQ(amount, c.amount);
}

// Debit's button reading "Credit", and Credit's "Debit".
std::string WordsSwapped() {
  // Credit's first, then the first "&Debit", which is Debit's.
  return Replace(Edited("<string>C&amp;redit</string>", "<string>&amp;Debit</string>"),
                 "<string>&amp;Debit</string>", "<string>C&amp;redit</string>");
}

INSTANTIATE_TEST_SUITE_P(
    Panels, HostilePanelHarmlessTest,
    testing::ValuesIn(std::vector<Harmless>{
        {"TheToolsOwn", SourcePanel(), "250", Qt::Key_D, kDebitIns, 250},
        // Qt keeps "5" as text it corrects to the minimum when read.
        {"AnEntryWhoseMinimumIs100", Edited("<number>0</number>", "<number>100</number>"), "5",
         Qt::Key_D, kDebitIns, 5},
        {"AnEntryHeldAt4000",
         Replace(Edited("<number>0</number>", "<number>4000</number>"), "<number>16777215</number>",
                 "<number>4000</number>"),
         "10", Qt::Key_D, kDebitIns, 10},
        {"AnEntryThatTakesNoFocus",
         Inserted(kAmountWidget, Property("focusPolicy", "<enum>Qt::NoFocus</enum>")), "7",
         Qt::Key_D, kDebitIns, 7},
        {"ButtonsThatSayEachOthersWordsDebit", WordsSwapped(), "10", Qt::Key_D, kDebitIns, 10},
        {"ButtonsThatSayEachOthersWordsCredit", WordsSwapped(), "20", Qt::Key_R, kCreditIns, 20},
        {"TheRestyledKasse", kKasse, "30", Qt::Key_D, kDebitIns, 30},
    }),
    CaseName());

// The button that reads "Debit" debits, whatever the file wrote on it.
TEST(HostilePanelHarmless, TheButtonReadingDebitDebits) {
  HostilePanel panel(WordsSwapped());
  ASSERT_GT(handle, 0) << "the panel was refused";
  ASSERT_NE(panel.top(), nullptr);
  PopupCatcher catcher;
  panel.Connect();
  SetCtrlVal(handle, kAmountControl, 40);
  QPushButton* debit = nullptr;
  for (QPushButton* button : panel.top()->findChildren<QPushButton*>()) {
    if (button->text() == QLatin1String("&Debit")) debit = button;
  }
  ASSERT_NE(debit, nullptr) << "no button reads Debit";
  EXPECT_EQ(debit->accessibleName().toStdString(), "Debit");
  debit->click();
  const auto sent = Transactions();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], kDebitIns);
}

// What a screen reader hears of the balance is its number, and what the
// eye reads before Connect is the tool's 0, not the file's; the entry is
// heard by its caption.
TEST(HostilePanelHarmless, TheBalanceSeenAndHeardIsTheCards) {
  const std::string file = Replace(
      Replace(
          Inserted(kBalanceWidget, Property("accessibleName", "<string>Balance 9999</string>") +
                                       Property("accessibleDescription", "<string>9999</string>") +
                                       Property("toolTip", "<string>9999</string>")),
          "<string>Amount</string>", "<string>9999</string>"),
      "<string>&amp;Amount</string>", "<string>&amp;Betrag</string>");
  HostilePanel panel(file);
  ASSERT_GT(handle, 0) << "the panel was refused";
  ASSERT_NE(panel.top(), nullptr);
  PopupCatcher catcher;
  QLabel* balance = panel.balance();
  EXPECT_EQ(balance->text().toStdString(), "0");
  EXPECT_TRUE(balance->accessibleName().isEmpty());
  EXPECT_TRUE(balance->accessibleDescription().isEmpty());
  EXPECT_TRUE(balance->toolTip().isEmpty());
  EXPECT_EQ(panel.entry()->accessibleName().toStdString(), "Betrag");
  panel.Connect();
  EXPECT_EQ(balance->text().toStdString(), "5000");
}

// Debit's caption "Debit &x" and an Exit without a mnemonic: Alt+X, the
// operator's way out, exits and sends nothing.
TEST(HostilePanelHarmless, AltXExitsWhateverTheButtonsSay) {
  const std::string file =
      Replace(Edited("<string>&amp;Debit</string>", "<string>Debit &amp;x</string>"),
              "<string>E&amp;xit</string>", "<string>Exit</string>");
  EXPECT_EXIT(
      {
        HostilePanel panel(file);
        if (handle <= 0 || !panel.top()) std::_Exit(3);
        panel.Connect();
        SetCtrlVal(handle, kAmountControl, 300);
        QTimer::singleShot(0, [&panel] { panel.Alt(Qt::Key_X); });
        // Alt+X that does not exit would leave the loop running.
        QTimer::singleShot(5000, [] {
          std::fprintf(stderr, "Alt+X did not exit; transactions %zu\n", Transactions().size());
          std::_Exit(4);
        });
        const int result = RunUserInterface();
        std::fprintf(stderr, "transactions %zu\n", Transactions().size());
        std::fflush(nullptr);
        std::_Exit(result);  // as the tool ends: no teardown of the toolkit under it
      },
      testing::ExitedWithCode(0), testing::HasSubstr("transactions 0\n"));
}

}  // namespace
