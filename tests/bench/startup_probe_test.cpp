// The start-up probe's way out (bench/quit_after_first_paint.h): the loop it
// ends must have drawn the panel first, or the benchmark times a panel that
// was never in its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <ostream>

#include "bench/quit_after_first_paint.h"
#include "shell/app.h"
#include "shell/panel/panel.h"
#include "tests/support/case_names.h"
#include "tests/support/window_paints.h"

namespace {

// The one hidden window of that title; none if there are several.
QWidget* HiddenTopLevel(const QString& title) {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() != title || w->isVisible()) continue;
    if (found) return nullptr;
    found = w;
  }
  return found;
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

// The probe watches from before the panel is loaded, as in the probe itself,
// where the loading draws the hidden panel once to check it (a grab, never
// shown); or from after it, when only the panel's drawing in its window is
// left to see.
struct ProbeCase {
  const char* name;
  bool watchesTheLoad;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class StartupProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(StartupProbe, EndsTheLoopOnlyAfterThePanelsFirstPaint) {
  std::optional<QuitAfterFirstPaint> quit;
  if (GetParam().watchesTheLoad) quit.emplace(QStringLiteral("Korvan"), 7);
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
    if (!quit) quit.emplace(QStringLiteral("Korvan"), 7);
    other.show();
    QTimer neverDrawn;  // ends the test all the same
    neverDrawn.setSingleShot(true);
    QObject::connect(&neverDrawn, &QTimer::timeout, [] { QuitUserInterface(-1); });
    neverDrawn.start(5000);
    status = RunUserInterface();
    quit.reset();
  }
  EXPECT_EQ(status, 7);
  EXPECT_TRUE(otherPaints.seen);
  EXPECT_TRUE(panelPaints.seen);
  // Drawn in its window: exposed there, not only grabbed while hidden.
  EXPECT_TRUE(top->isVisible());
  top->removeEventFilter(&panelPaints);
  DiscardPanel(panel);
  // Deleted now rather than in the next case's loop, where it would be a
  // second hidden Korvan.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(Watching, StartupProbe,
                         testing::Values(ProbeCase{"FromBeforeTheLoad", true},
                                         ProbeCase{"FromAfterTheLoad", false}),
                         CaseName());

}  // namespace
