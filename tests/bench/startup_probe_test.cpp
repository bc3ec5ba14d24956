// The start-up probe's way out (bench/quit_after_first_paint.h): the loop it
// ends must have drawn the panel first, or the benchmark times a panel that
// was never in its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "bench/quit_after_first_paint.h"
#include "shell/app.h"
#include "shell/panel/panel.h"
#include "tests/support/window_paints.h"

namespace {

QWidget* HiddenTopLevel(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == title && !w->isVisible()) return w;
  }
  return nullptr;
}

// Another window is drawn first, and the panel is shown a while after that
// window's paint: a quit that did not wait for the panel's own first paint
// would end the loop before the panel was ever shown. (On the offscreen
// platform a window is drawn as it is shown, so a quit posted in the same
// pass as the show would not tell.)
class OtherWindow : public QWidget {
 public:
  explicit OtherWindow(int panel) : panel_(panel) { setWindowTitle(QStringLiteral("Other")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (panelShown_) return;
    panelShown_ = true;
    QTimer::singleShot(100, [panel = panel_] { DisplayPanel(panel); });
  }

 private:
  int panel_;
  bool panelShown_ = false;
};

TEST(StartupProbe, EndsTheLoopOnlyAfterThePanelsFirstPaint) {
  const int panel = LoadKorvanPanel();
  ASSERT_GT(panel, 0);
  QWidget* top = HiddenTopLevel(QStringLiteral("Korvan"));
  ASSERT_NE(top, nullptr);
  WindowPaints panelPaints;
  top->installEventFilter(&panelPaints);
  OtherWindow other(panel);
  WindowPaints otherPaints;
  other.installEventFilter(&otherPaints);
  int status = 0;
  {
    QuitAfterFirstPaint quit(QStringLiteral("Korvan"), 7);
    other.show();
    QTimer neverDrawn;  // ends the test all the same
    neverDrawn.setSingleShot(true);
    QObject::connect(&neverDrawn, &QTimer::timeout, [] { QuitUserInterface(-1); });
    neverDrawn.start(5000);
    status = RunUserInterface();
  }
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(otherPaints.seen);
  EXPECT_TRUE(panelPaints.seen);
  top->removeEventFilter(&panelPaints);
  DiscardPanel(panel);
}

}  // namespace
