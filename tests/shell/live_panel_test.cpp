// The real panel, live: its controls, the keyboard an operator uses, the
// amount entry, input while a handler waits, closing it, and the "Error" box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "shell/report.h"
#include "tests/support/loaded_panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/pcsc_double.h"
#include "tests/support/popups.h"
#include "tests/support/tool_state.h"

namespace {

// The real panel, shown, with the tool's handlers bound; PC/SC is the double.
class PanelTest : public LoadedPanelTest {
 protected:
  void SetUp() override {
    pcsc_double::Reset();
    LoadedPanelTest::SetUp();
    if (HasFatalFailure()) return;
    DisplayPanel(handle);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == QLatin1String("Korvan")) top = w;
    }
    ASSERT_NE(top, nullptr) << "no window titled Korvan";
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top)) << "shortcuts need the window active";
  }
  void TearDown() override {
    LoadedPanelTest::TearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <typename W>
  W* Named(const char* accessibleName) {
    for (W* w : top->findChildren<W*>()) {
      if (w->accessibleName() == QLatin1String(accessibleName)) return w;
    }
    ADD_FAILURE() << "no control named " << accessibleName;
    return nullptr;
  }

  QWidget* top = nullptr;
};

TEST_F(PanelTest, ControlsCarryTheirLabelsAndAccessibleNames) {
  struct Button {
    const char* name;
    const char* text;
  };
  for (const Button& b : {Button{"Connect", "&Connect"}, Button{"Debit", "&Debit"},
                          Button{"Credit", "C&redit"}, Button{"Exit", "E&xit"}}) {
    QAbstractButton* button = Named<QAbstractButton>(b.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), b.text);
  }
  // The balance has no name of its own, which would hide its number from a
  // screen reader: it is found through its caption.
  QLabel* balance = top->findChild<QLabel*>("balance");
  ASSERT_NE(balance, nullptr);
  EXPECT_TRUE(balance->accessibleName().isEmpty());
  bool balanceLabelled = false;
  for (QLabel* label : top->findChildren<QLabel*>()) {
    balanceLabelled = balanceLabelled || (label->text() == "Balance" && label->buddy() == balance);
  }
  EXPECT_TRUE(balanceLabelled) << "no label \"Balance\" for the balance";
  QSpinBox* entry = Named<QSpinBox>("Amount");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->minimum(), 0);
  EXPECT_EQ(entry->maximum(), 16777215);
  bool amountLabelled = false;
  for (QLabel* label : top->findChildren<QLabel*>()) {
    amountLabelled = amountLabelled || (label->text() == "&Amount" && label->buddy() == entry);
  }
  EXPECT_TRUE(amountLabelled) << "no label \"&Amount\" for the amount entry";
}

TEST_F(PanelTest, ControlValuesAndDimming) {
  EXPECT_EQ(SetCtrlVal(handle, kBalanceControl, 16777215), UIENoError);
  int value = -1;
  EXPECT_EQ(GetCtrlVal(handle, kBalanceControl, &value), UIENoError);
  EXPECT_EQ(value, 16777215);

  EXPECT_EQ(SetCtrlVal(handle, kAmountControl, 1000), UIENoError);
  EXPECT_EQ(GetCtrlVal(handle, kAmountControl, &value), UIENoError);
  EXPECT_EQ(value, 1000);

  QAbstractButton* connect = Named<QAbstractButton>("Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 1), UIENoError);
  EXPECT_FALSE(connect->isEnabled());

  EXPECT_EQ(SetCtrlVal(handle, 99, 1), UIEInvalidControl);
  EXPECT_EQ(GetCtrlVal(handle + 100, kAmountControl, &value), UIEInvalidPanel);
  EXPECT_EQ(SetCtrlAttribute(handle, kConnectControl, 12345, 1), UIEInvalidAttribute);
}

TEST_F(PanelTest, AltKeysPressTheButtonsAndFocusTheAmount) {
  QSpinBox* entry = Named<QSpinBox>("Amount");
  ASSERT_NE(entry, nullptr);
  QTest::keyClick(top, Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(entry->hasFocus());

  // Connect first: Exit before it would end the process.
  std::memcpy(credit, "0123456789ABCDEF", 16);  // so that Credit reaches the card
  PopupCatcher catcher;
  // A mnemonic runs its handler at once, before the key press is done with,
  // and its button is drawn pressed while the handler waits on the card.
  std::string downWhileExchanging;
  pcsc_double::OnTransmit([&](const pcsc_double::Exchange&) {
    for (const char* name : {"Connect", "Debit", "Credit", "Exit"}) {
      if (Named<QAbstractButton>(name)->isDown()) downWhileExchanging += std::string(name) + ' ';
    }
  });
  for (Qt::Key key : {Qt::Key_C, Qt::Key_D, Qt::Key_R, Qt::Key_X}) {
    const std::size_t callsBefore = pcsc_double::Calls().size();
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    EXPECT_GT(pcsc_double::Calls().size(), callsBefore)
        << "Alt+" << char(key) << " ran no handler at once";
  }
  pcsc_double::OnTransmit(nullptr);
  EXPECT_EQ(downWhileExchanging,
            "Connect Connect Debit Debit Debit Credit Credit Credit Credit Credit ");
  for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(button->isDown()) << button->text().toStdString() << " stayed pressed";
  }
  EXPECT_TRUE(catcher.popups().empty()) << catcher.Summary();
  // Connect and Exit reached the card link through their handlers.
  EXPECT_THAT(pcsc_double::Calls(), testing::Contains(pcsc_double::Call::Connect));
  EXPECT_THAT(pcsc_double::Calls(), testing::Contains(pcsc_double::Call::ReleaseContext));
}

TEST_F(PanelTest, AmountEntryCannotHoldANegativeOrOverRangeAmount) {
  QSpinBox* entry = Named<QSpinBox>("Amount");
  ASSERT_NE(entry, nullptr);
  // Every key or paste the entry refuses is heard, once, and changes nothing.
  struct Typed {
    const char* keys;
    const char* pasted;  // then pasted with Ctrl+V, if not null
    int amount;
    int beeps;
  };
  for (const Typed& t :
       {Typed{"-5", nullptr, 5, 1}, Typed{"99999999", nullptr, 9999999, 1},
        Typed{"16777215", nullptr, 16777215, 0}, Typed{"16777216", nullptr, 1677721, 1},
        Typed{"12ab", nullptr, 12, 2}, Typed{"", "-500", 0, 1}, Typed{"7", "12abc", 7, 1},
        Typed{"1", "250", 1250, 0}}) {
    SetCtrlVal(handle, kAmountControl, 0);
    entry->setFocus();
    entry->selectAll();
    const int beepsBefore = BeepCount();
    QTest::keyClicks(entry, t.keys);
    if (t.pasted) {
      QGuiApplication::clipboard()->setText(QString::fromLatin1(t.pasted));
      QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
    }
    int value = -1;
    GetCtrlVal(handle, kAmountControl, &value);
    EXPECT_EQ(value, t.amount) << "typed " << t.keys << (t.pasted ? ", pasted " : "")
                               << (t.pasted ? t.pasted : "");
    EXPECT_EQ(BeepCount() - beepsBefore, t.beeps) << "typed " << t.keys;
  }
  // Typed into the entry as it stands after a transaction, a number replaces the 0.
  SetCtrlVal(handle, kAmountControl, 0);
  QTest::keyClicks(entry, "5");
  int typed = -1;
  GetCtrlVal(handle, kAmountControl, &typed);
  EXPECT_EQ(typed, 5);
  // And so when the operator comes back to it with Alt+A.
  Named<QAbstractButton>("Debit")->setFocus();
  QTest::keyClick(top, Qt::Key_A, Qt::AltModifier);
  QTest::qWait(20);
  QTest::keyClicks(entry, "7");
  GetCtrlVal(handle, kAmountControl, &typed);
  EXPECT_EQ(typed, 7);
  // Alt+A in the entry itself selects it as well: 100, Alt+A, 200 is 200.
  QTest::keyClicks(entry, "\b100");
  QTest::keyClick(entry, Qt::Key_A, Qt::AltModifier);
  QTest::keyClicks(entry, "200");
  GetCtrlVal(handle, kAmountControl, &typed);
  EXPECT_EQ(typed, 200);

  // An entry emptied by the operator is 0, not the number it held before.
  entry->selectAll();
  QTest::keyClicks(entry, "5");
  QTest::keyClick(entry, Qt::Key_Backspace);
  int value = -1;
  GetCtrlVal(handle, kAmountControl, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(entry->text().toStdString(), "0");
}

TEST_F(PanelTest, CursorIsBusyWhileACommandIsWithTheCardAndNormalForAMessage) {
  std::vector<int> shapes;
  pcsc_double::OnTransmit([&shapes](const pcsc_double::Exchange&) {
    shapes.push_back(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1);
  });
  Named<QAbstractButton>("Connect")->click();
  pcsc_double::Answer({0x6B, 0x00});  // the debit is refused: a message box
  int shapeInBox = -2;
  QTimer::singleShot(0, [&shapeInBox] {
    shapeInBox = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
  });
  PopupCatcher catcher;
  Named<QAbstractButton>("Debit")->click();
  pcsc_double::OnTransmit(nullptr);
  EXPECT_THAT(shapes, testing::Each(Qt::WaitCursor));
  EXPECT_EQ(shapes.size(), 5u);
  ASSERT_EQ(catcher.popups().size(), 1u);
  EXPECT_EQ(shapeInBox, Qt::ArrowCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor outlived the handler";
}

// What the operator does while a handler waits on the card is thrown away, not
// replayed afterwards; a close of the window is acted on once the handler is
// done, as Exit, and not in the middle of it.
TEST_F(PanelTest, InputWhileAHandlerWaitsIsNotReplayedAndACloseWaitsForTheHandler) {
  QSpinBox* entry = Named<QSpinBox>("Amount");
  ASSERT_NE(entry, nullptr);
  Named<QAbstractButton>("Connect")->click();
  SetCtrlVal(handle, kAmountControl, 9000);
  int exchanges = 0;
  pcsc_double::OnTransmit([&](const pcsc_double::Exchange&) {
    ++exchanges;
    // The debit itself: the window is closed while the card works on it.
    if (exchanges == 1) QCoreApplication::postEvent(top, new QCloseEvent);
    // The balance fetched after it: digits typed meanwhile.
    if (exchanges == 3) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QCoreApplication::postEvent(entry, new QKeyEvent(type, Qt::Key_7, Qt::NoModifier, "7"));
      }
    }
  });
  pcsc_double::Answer({0x6B, 0x00});  // refused: a box comes up in the middle of the debit
  PopupCatcher catcher;
  Named<QAbstractButton>("Debit")->click();
  pcsc_double::OnTransmit(nullptr);
  ASSERT_EQ(exchanges, 3);
  ASSERT_EQ(catcher.popups().size(), 1u) << catcher.Summary();
  // Whatever is still queued reaches the panel now, as the loop would deliver it.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(entry->text().toStdString(), "0") << "digits typed while the card was busy were kept";
  // Exit's disconnect came after the debit's last exchange, not inside it.
  const std::vector<pcsc_double::Call> calls = pcsc_double::Calls();
  const auto lastTransmit = std::find(calls.rbegin(), calls.rend(), pcsc_double::Call::Transmit);
  const auto disconnect = std::find(calls.begin(), calls.end(), pcsc_double::Call::Disconnect);
  ASSERT_NE(disconnect, calls.end()) << "the close was never acted on";
  EXPECT_GT(disconnect - calls.begin(), calls.rend() - lastTransmit - 1);
}

// An auto-repeating button's timer is not input: it fires while a handler
// processes the queue or shows a box. A handler never starts inside another,
// and the button is up once its handler is done, though its release was
// thrown away meanwhile.
TEST_F(PanelTest, AHandlerNeverStartsInsideAnotherAndAButtonLeftDownIsReleased) {
  auto* debit = Named<QPushButton>("Debit");
  ASSERT_NE(debit, nullptr);
  debit->setAutoRepeat(true);
  debit->setAutoRepeatDelay(5);
  debit->setAutoRepeatInterval(5);
  Press(PowerOn);
  SetCtrlVal(handle, kAmountControl, 1);
  int debits = 0;
  int nested = 0;
  bool inDebit = false;
  pcsc_double::OnTransmit([&](const pcsc_double::Exchange& exchange) {
    // A card slow enough for the repeat timer to fall due at every exchange.
    QTest::qSleep(10);
    if (exchange.command.size() < 2 || exchange.command[1] != 0xE6) return;
    if (inDebit) ++nested;
    inDebit = true;
    // The pointer is let go while the card works: that release is thrown away.
    if (++debits == 1) {
      const QPointF at(debit->width() / 2.0, debit->height() / 2.0);
      QCoreApplication::postEvent(
          debit, new QMouseEvent(QEvent::MouseButtonRelease, at, debit->mapToGlobal(at),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    // Enough to see it repeat; then stop it, so that a broken build ends.
    if (debits == 20) debit->setAutoRepeat(false);
  });
  // Every debit is refused, so that a box comes up inside each.
  for (int i = 0; i < 40; ++i) pcsc_double::Answer({0x6B, 0x00});
  PopupCatcher catcher;
  QTest::mousePress(debit, Qt::LeftButton);
  for (int i = 0; i < 20 && debits == 0; ++i) QTest::qWait(10);
  // What a stuck button would do meanwhile.
  QTest::qWait(100);
  pcsc_double::OnTransmit(nullptr);
  EXPECT_EQ(nested, 0) << "a debit started inside a debit";
  EXPECT_EQ(debits, 1) << "one press of an auto-repeating Debit";
  EXPECT_FALSE(debit->isDown()) << "Debit stayed pressed after its handler";
}

// Exit pressed while the window manager's close is on its way: Exit's road is
// taken once, and the tool ends as after Exit.
TEST_F(PanelTest, ExitAndACloseTogetherEndAsExitOnce) {
  Press(PowerOn);
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        QTimer::singleShot(0, [this] {
          QCoreApplication::postEvent(top, new QCloseEvent);
          Named<QAbstractButton>("Exit")->click();
        });
        const int result = RunUserInterface();
        int disconnects = 0;
        for (pcsc_double::Call call : pcsc_double::Calls()) {
          disconnects += call == pcsc_double::Call::Disconnect ? 1 : 0;
        }
        std::fprintf(stderr, "disconnects %d\n", disconnects);
        std::fflush(nullptr);
        std::_Exit(result);  // as the tool ends: no teardown of the toolkit under it
      },
      testing::ExitedWithCode(0),
      testing::AllOf(testing::HasSubstr("disconnects 1\n"),
                     testing::Not(testing::HasSubstr("Failed"))));
}

// After a transaction the entry holds "0" with the focus in it; the digits
// the operator types replace it wherever the cursor was put.
TEST_F(PanelTest, DigitsTypedIntoTheClearedZeroReplaceIt) {
  QSpinBox* entry = Named<QSpinBox>("Amount");
  ASSERT_NE(entry, nullptr);
  auto* edit = entry->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  struct Case {
    const char* how;
    std::function<void()> placeCursor;
    const char* typed;
    int amount;
  };
  const Case cases[] = {
      {"Home", [edit] { QTest::keyClick(edit, Qt::Key_Home); }, "5", 5},
      {"End", [edit] { QTest::keyClick(edit, Qt::Key_End); }, "5", 5},
      {"a click on the entry's left",
       [edit] { QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, edit->height() / 2)); }, "5",
       5},
      {"Home, then two digits", [edit] { QTest::keyClick(edit, Qt::Key_Home); }, "25", 25},
      {"the whole entry selected", [edit] { edit->selectAll(); }, "10", 10},
      {"Home, then a 0 first", [edit] { QTest::keyClick(edit, Qt::Key_Home); }, "05", 5},
  };
  for (const Case& c : cases) {
    entry->setFocus();
    SetCtrlVal(handle, kAmountControl, 0);
    c.placeCursor();
    QTest::keyClicks(edit, c.typed);
    int value = -1;
    GetCtrlVal(handle, kAmountControl, &value);
    EXPECT_EQ(value, c.amount) << c.how << ", typed " << c.typed;
    EXPECT_EQ(entry->text().toStdString(), std::to_string(c.amount)) << c.how;
  }
  // A paste beside the 0 replaces it too.
  SetCtrlVal(handle, kAmountControl, 0);
  QTest::keyClick(edit, Qt::Key_Home);
  QGuiApplication::clipboard()->setText(QStringLiteral("250"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  int value = -1;
  GetCtrlVal(handle, kAmountControl, &value);
  EXPECT_EQ(value, 250) << "250 pasted before the cleared 0";
  // An amount the operator typed is kept as typed: 10 and a 0 is 100.
  SetCtrlVal(handle, kAmountControl, 10);
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, "0");
  GetCtrlVal(handle, kAmountControl, &value);
  EXPECT_EQ(value, 100);
}

// Characters as a keyboard of any script types them (QTest types Latin-1 only).
void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &key);
    }
  }
}

// The amount changes only by the digits 0 to 9 typed, pasted or dropped,
// whatever the locale; a key that would step it changes nothing.
TEST_F(PanelTest, TheAmountIsOnlyWhatIsTypedInAsciiDigitsInEveryLocale) {
  const QLocale before;
  for (const char* name : {"en_US", "de_DE", "ar_EG", "fa_IR"}) {
    DiscardPanel(handle);
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    handle = LoadKorvanPanel();
    ASSERT_GT(handle, 0);
    DisplayPanel(handle);
    QSpinBox* entry = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == QLatin1String("Korvan")) {
        entry = w->findChild<QSpinBox*>();
      }
    }
    ASSERT_NE(entry, nullptr) << name;
    auto* edit = entry->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    SetCtrlVal(handle, kAmountControl, 1234567);
    EXPECT_EQ(entry->text().toStdString(), "1234567") << "shown in " << name;

    struct Typed {
      QString keys;
      int amount;
      int beeps;
    };
    for (const Typed& t : {Typed{"1,5", 15, 1}, Typed{"1.5", 15, 1}, Typed{"2 5", 25, 1},
                           Typed{QString::fromUtf8("1\u0662\u06F3"), 1, 2}, Typed{"+7", 7, 1},
                           Typed{"1000", 1000, 0}}) {
      entry->setFocus();
      SetCtrlVal(handle, kAmountControl, 0);
      edit->selectAll();
      const int beepsBefore = BeepCount();
      TypeText(edit, t.keys);
      int value = -1;
      GetCtrlVal(handle, kAmountControl, &value);
      EXPECT_EQ(value, t.amount) << "typed " << t.keys.toStdString() << " in " << name;
      EXPECT_EQ(BeepCount() - beepsBefore, t.beeps)
          << "typed " << t.keys.toStdString() << " in " << name;
    }
    for (const char* pasted : {"1,000", "1.000", "\u0661\u0662"}) {
      SetCtrlVal(handle, kAmountControl, 7);
      edit->selectAll();
      const int beepsBefore = BeepCount();
      QGuiApplication::clipboard()->setText(QString::fromUtf8(pasted));
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      int value = -1;
      GetCtrlVal(handle, kAmountControl, &value);
      EXPECT_EQ(value, 7) << "pasted " << pasted << " in " << name;
      EXPECT_EQ(BeepCount() - beepsBefore, 1) << "pasted " << pasted << " in " << name;
    }

    // Keys and the wheel that would step the amount.
    SetCtrlVal(handle, kAmountControl, 992);
    entry->setFocus();
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown}) {
      QTest::keyClick(edit, key);
      QTest::keyClick(entry, key);
    }
    const QPoint middle = entry->rect().center();
    for (QWidget* target : {static_cast<QWidget*>(entry), static_cast<QWidget*>(edit)}) {
      for (int delta : {120, -120, 240}) {
        QWheelEvent wheel(middle, entry->mapToGlobal(middle), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
      }
    }
    QMetaObject::invokeMethod(entry, "stepUp");
    int value = -1;
    GetCtrlVal(handle, kAmountControl, &value);
    EXPECT_EQ(value, 992) << "stepped in " << name;
  }
  QLocale::setDefault(before);
}

TEST_F(PanelTest, ClosingTheWindowActsAsExit) {
  Press(PowerOn);
  QTimer::singleShot(0, [this] { top->close(); });
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_THAT(
      pcsc_double::Calls(),
      testing::ElementsAre(pcsc_double::Call::EstablishContext, pcsc_double::Call::ListReaders,
                           pcsc_double::Call::FreeMemory, pcsc_double::Call::Connect,
                           pcsc_double::Call::Transmit, pcsc_double::Call::Transmit,
                           pcsc_double::Call::Disconnect, pcsc_double::Call::ReleaseContext));
}

TEST(MessageBox, ModalTitledErrorAndReturnDismissesIt) {
  PopupCatcher catcher;
  ReportRefusal("Amount too large!");
  ASSERT_EQ(catcher.popups().size(), 1u);
  const Popup& popup = catcher.popups()[0];
  EXPECT_EQ(popup.title, "Error");
  EXPECT_EQ(popup.text, "Amount too large!");
  EXPECT_TRUE(popup.modal);
  EXPECT_TRUE(popup.closedByReturn);
  EXPECT_EQ(popup.beeps, 1) << "a refusal is heard once, just before its box";
}

TEST(MessageBox, FatalReportEndsTheProcessWithStatusOne) {
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        ReportFatal("Failed SCardTransmit");
      },
      testing::ExitedWithCode(1),
      testing::AllOf(testing::HasSubstr("popup [Error] Failed SCardTransmit\n"),
                     testing::HasSubstr("popup beeps 1\n")));
}

}  // namespace
