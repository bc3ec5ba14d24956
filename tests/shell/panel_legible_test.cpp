// A panel's controls must be readable once laid out: whole, no smaller than
// their text, and their text standing out from its background.
#include "shell/panel/panel_legible.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>

#include "shell/app.h"
#include "shell/panel/panel.h"

namespace {

// Black against white appears in both orders because the ratio must not depend on which colour is
// the text. Its value comes from the luminances 1 and 0: (1 + 0.05) / (0 + 0.05) = 21. Equal
// colours give 1, the lowest value there is. The tolerance of 0.01 covers the rounding of the
// figures, such as 3.998 for red on white.
TEST(Contrast, AsWcagDefinesIt) {
  struct Pair {
    unsigned a, b;
    double ratio;
  };
  for (const Pair& p : {Pair{0x000000, 0xFFFFFF, 21.0}, Pair{0xFFFFFF, 0x000000, 21.0},
                        Pair{0x808080, 0x808080, 1.0}, Pair{0x767676, 0xFFFFFF, 4.54},
                        Pair{0x777777, 0xFFFFFF, 4.48}, Pair{0xFF0000, 0xFFFFFF, 4.0}}) {
    EXPECT_NEAR(ContrastRatio(p.a, p.b), p.ratio, 0.01) << std::hex << p.a << " on " << p.b;
  }
}

// A window like the tool's: the balance, the amount entry and two buttons.
struct Window {
  // Owns the whole window. The controls below are made without a parent and pass to this widget
  // through the layouts, so they are deleted with it and must not be deleted by a test.
  std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
  QLabel* balance = new QLabel(QStringLiteral("0"));
  QSpinBox* amount = new QSpinBox;
  QPushButton* debit = new QPushButton(QStringLiteral("&Debit"));
  QPushButton* exit = new QPushButton(QStringLiteral("E&xit"));

  Window() {
    auto* rows = new QVBoxLayout(top.get());
    rows->addWidget(balance);
    auto* row = new QHBoxLayout;
    row->addWidget(amount);
    row->addWidget(debit);
    row->addWidget(exit);
    // Gives the controls of the inner row their parent: until this call the row belongs to no
    // widget, and neither do they.
    rows->addLayout(row);
    balance->setFrameShape(QFrame::StyledPanel);
    amount->setRange(0, 16777215);
    amount->setButtonSymbols(QAbstractSpinBox::NoButtons);
  }
  // A plain list of the pointers, so it still includes a control that a case has hidden or moved
  // to another parent.
  std::vector<QWidget*> Controls() const { return {balance, amount, debit, exit}; }
};

struct LegibleCase {
  const char* name;
  // A std::function because the rows built by Styled and Grey capture their values, which a
  // function pointer could not hold.
  std::function<void(Window&)> change;
  bool legible;
};

void PrintTo(const LegibleCase& c, std::ostream* os) { *os << c.name; }

class LegibleTest : public testing::TestWithParam<LegibleCase> {};

// Each case gets a new window, changes it and only then has it judged, so the cases can't affect
// each other. A refusal must also say why; for a readable window the text isn't checked.
TEST_P(LegibleTest, ControlsAreReadableOnlyWhenWholeAndStandingOut) {
  Window window;
  GetParam().change(window);
  QString why;
  EXPECT_EQ(ControlsLegible(window.top.get(), window.Controls(), &why), GetParam().legible)
      << why.toStdString();
  if (!GetParam().legible) {
    EXPECT_FALSE(why.isEmpty());
  }
}

// A window whose control takes a style sheet.
template <typename W>
LegibleCase Styled(const char* name, W* Window::*control, const char* sheet, bool legible) {
  // The pointer to a member picks the control in whichever window the test makes later. The lambda
  // keeps only the pointer to the sheet's text, so the text must outlive the table, as string
  // literals do.
  return {name,
          [control, sheet](Window& w) { (w.*control)->setStyleSheet(QString::fromLatin1(sheet)); },
          legible};
}

// The balance in grey on white, in a font of that size.
LegibleCase Grey(const char* name, int grey, int points, bool bold, bool legible) {
  return {name,
          [grey, points, bold](Window& w) {
            // arg() fills all three places of %1 with the one number: 0x76 is 118 and gives
            // rgb(118, 118, 118). The white background is set as well, so the ratio doesn't depend
            // on the platform's palette.
            w.balance->setStyleSheet(
                QStringLiteral("QLabel { color: rgb(%1, %1, %1); background: white; }").arg(grey));
            QFont font = w.balance->font();
            // The size is in points, the unit in which the cases state their border: 18 for normal
            // text and 14 for bold, with 17 and 13 just below.
            font.setPointSize(points);
            font.setBold(bold);
            w.balance->setFont(font);
          },
          legible};
}

// AsItComes shows that the unchanged window passes, so a refusal in another row comes from the
// change that row makes. Rows that put a strong black border round faint text make sure that the
// border's contrast isn't taken for the text's.
INSTANTIATE_TEST_SUITE_P(
    Panels, LegibleTest,
    testing::Values(
        LegibleCase{"AsItComes", [](Window&) {}, true},
        LegibleCase{"DarkColours",
                    [](Window& w) {
                      // White on black has the same ratio as black on white, so a dark panel is as
                      // good as a light one.
                      w.top->setStyleSheet(
                          QStringLiteral("* { color: white; background: black; }"));
                    },
                    true},
        LegibleCase{"BalanceStartsEmpty", [](Window& w) { w.balance->clear(); }, true},
        LegibleCase{"BigBoldBalance",
                    [](Window& w) {
                      QFont font = w.balance->font();
                      font.setPointSize(18);
                      font.setBold(true);
                      w.balance->setFont(font);
                    },
                    true},
        Styled("BalanceInItsBackgroundColour", &Window::balance,
               "QLabel { color: #eeeeee; background: #eeeeee; }", false),
        Styled("BalanceGreyOnGrey", &Window::balance,
               "QLabel { color: #777777; background: #888888; }", false),
        Styled("BalanceFramedInBlackWithFaintText", &Window::balance,
               "QLabel { color: #f4f4f4; background: white; border: 3px solid black; }", false),
        Styled("AmountFaintOnWhite", &Window::amount,
               "QSpinBox { color: #f0f0f0; background: white; }", false),
        Styled("ButtonTextLikeItsFace", &Window::debit,
               "QPushButton { color: #dddddd; background: #dddddd; }", false),
        Styled("ButtonFramedInBlackWithFaintText", &Window::exit,
               "QPushButton { color: #f4f4f4; background: white; border: 3px solid black; }",
               false),
        LegibleCase{"BalanceSizedToNothing", [](Window& w) { w.balance->setMaximumSize(0, 0); },
                    false},
        LegibleCase{"ButtonNarrowerThanItsText", [](Window& w) { w.exit->setMaximumWidth(4); },
                    false},
        LegibleCase{"BalanceHidden", [](Window& w) { w.balance->hide(); }, false},
        // Solid colours, their contrast: not one dark pixel against the rest.
        LegibleCase{"BalanceInAFewDarkDots",
                    [](Window& w) {
                      QPalette palette = w.balance->palette();
                      // Black by its colour alone would pass easily, but this pattern paints only
                      // a few scattered dots of each letter. The brush's style has to be judged
                      // along with its colour.
                      palette.setBrush(QPalette::WindowText, QBrush(Qt::black, Qt::Dense7Pattern));
                      w.balance->setPalette(palette);
                    },
                    false},
        Styled("BalanceAlmostTransparent", &Window::balance,
               "QLabel { color: rgba(0, 0, 0, 40); background: white; }", false),
        // A label on a dark frame is read against the frame, not its own palette.
        LegibleCase{"BalanceDarkOnTheDarkFrameBehindIt",
                    [](Window& w) {
                      // The selector goes by the object name given on the next line, and so
                      // colours the window alone. The label keeps its dark text and has no
                      // background of its own, which leaves the dark window behind it.
                      w.top->setStyleSheet(QStringLiteral("QWidget#top { background: #202020; }"));
                      w.top->setObjectName(QStringLiteral("top"));
                    },
                    false},
        // What holds a control clips it, and nothing else lies on it.
        LegibleCase{"BalanceCutOffByItsFrame",
                    [](Window& w) {
                      auto* frame = new QFrame;
                      frame->setFixedSize(20, 20);
                      // Moving the label to the frame takes it out of the window's layout, so the
                      // size set next stays. Of its 100 by 40 pixels the frame shows 20 by 20, a
                      // tenth of the area.
                      w.balance->setParent(frame);
                      w.balance->setGeometry(0, 0, 100, 40);
                      static_cast<QVBoxLayout*>(w.top->layout())->insertWidget(0, frame);
                    },
                    false},
        LegibleCase{"ALabelLaidOverTheAmount",
                    [](Window& w) {
                      // Made with the window as its parent but put in no layout, so it can lie
                      // anywhere. As the newest child it is drawn above the amount entry.
                      auto* over = new QLabel(QStringLiteral("Amount"), w.top.get());
                      // The entry has its final position only after the layout has run. Without
                      // this and the grab below, mapTo would give a place that the entry then
                      // leaves.
                      w.top->adjustSize();
                      (void)w.top->grab();  // laid out at that size
                      over->setGeometry(
                          QRect(w.amount->mapTo(w.top.get(), QPoint()), QSize(40, 10)));
                    },
                    false},
        LegibleCase{"ALabelWithADigitRightAfterTheBalance",
                    [](Window& w) {
                      auto* row = new QHBoxLayout;
                      auto* rows = static_cast<QVBoxLayout*>(w.top->layout());
                      rows->insertLayout(0, row);
                      // Adding the label here takes it out of the window's column. With the next
                      // label to its right, the balance 0 reads as "0000 CHF".
                      row->addWidget(w.balance);
                      row->addWidget(new QLabel(QStringLiteral("000 CHF")));
                    },
                    false},
        LegibleCase{"ATitleWithADigitAboveTheBalance",
                    [](Window& w) {
                      // The counterpart of the case above: a digit is allowed near the balance if
                      // it stands in a row of its own, where it can't be read as part of the
                      // amount.
                      static_cast<QVBoxLayout*>(w.top->layout())
                          ->insertWidget(0, new QLabel(QStringLiteral("Till 1")));
                    },
                    true},
        Styled("AmountThatChangesOnFocus", &Window::amount,
               "QSpinBox:focus { color: white; background: white; }", false),
        Styled("ExitThatChangesOnHover", &Window::exit, "QPushButton:hover { font-size: 1px; }",
               false),
        Styled("DebitDimmedGrey", &Window::debit, "QPushButton:disabled { color: #a0a0a0; }", true),
        // WCAG's two thresholds, each from both sides: on white, #767676 stands
        // out by 4.54:1 and #777777 by 4.48:1, #949494 by 3.03:1 and #959595
        // by 2.997:1.
        Grey("SmallJustOverFourAndAHalf", 0x76, 12, false, true),
        Grey("SmallJustUnderFourAndAHalf", 0x77, 12, false, false),
        Grey("Of17ptJustUnderFourAndAHalf", 0x77, 17, false, false),
        Grey("LargeJustOverThree", 0x94, 18, false, true),
        Grey("LargeJustUnderThree", 0x95, 18, false, false),
        Grey("Bold14ptJustOverThree", 0x94, 14, true, true),
        Grey("Bold13ptJustOverThree", 0x94, 13, true, false)),
    [](const testing::TestParamInfo<LegibleCase>& info) { return std::string(info.param.name); });

// The tool's own panel, as the tool loads it.
TEST(LegiblePanel, TheToolsOwnPanelIsLegible) {
  const int panel = LoadKorvanPanel();
  ASSERT_GT(panel, 0);
  std::vector<QWidget*> controls;
  // The panel is loaded but not displayed, so the window is found by its title alone, without
  // asking whether it is visible.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowTitle() != QLatin1String("Korvan")) continue;
    for (QWidget* w : top->findChildren<QWidget*>()) {
      // property() returns an invalid value where a widget has no such property, which leaves out
      // captions and the inner parts of the entry.
      if (w->property("controlNumber").isValid()) controls.push_back(w);
    }
    QString why;
    EXPECT_EQ(controls.size(), 6u);
    EXPECT_TRUE(ControlsLegible(top, controls, &why)) << why.toStdString();
  }
  // If no window had the title, the checks inside the loop would never run and the test would pass
  // without testing anything.
  EXPECT_FALSE(controls.empty()) << "no window titled Korvan";
  DiscardPanel(panel);
}

}  // namespace
