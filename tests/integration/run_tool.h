// Running the tool in-process for the integration tests.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/loaded_panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/popups.h"
#include "tests/support/scratch.h"

// The whole tool, from start-up to its exit status, in a fresh working
// directory with the key text given; the operator's actions run once the
// event loop does.
inline int RunTool(const std::function<void()>& operatorActions,
                   const char* keyText = "0123456789ABCDEF\n") {
  ScratchDir dir;
  dir.Write("credit.txt", keyText);
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
  QTimer::singleShot(0, operatorActions);
  return KorvanMain();
}

// RunTool in a child process, ended with the tool's status. The test
// program's toolkit outlives the child's main, so it leaves without static
// destructors (the real binary's normal exit is tested on its own).
[[noreturn]] inline void RunToolAndExit(const std::function<void()>& operatorActions,
                                        const char* keyText = "0123456789ABCDEF\n") {
  const int status = RunTool(operatorActions, keyText);
  std::fflush(nullptr);
  std::_Exit(status);
}

// The whole tool in this process, boxes dismissed: Connect, say on standard
// error the balance shown and the reader taken, Exit.
[[noreturn]] inline void ConnectAndExit() {
  PopupCatcher catcher;
  RunToolAndExit([] {
    Press(PowerOn);
    std::fprintf(stderr, "balance %d from \"%s\"\n", amount, ReaderName());
    Press(Uscita);
  });
}

// The panel loaded and shown, the card link as at start.
class ShownPanelTest : public LoadedPanelTest {
 protected:
  void SetUp() override {
    LoadedPanelTest::SetUp();
    if (!HasFatalFailure()) DisplayPanel(handle);
  }
};

// Runs of the whole tool in a forked child: the card and any private service
// belong to the parent, which starts them before and stops them after.
// The PC/SC client library fixes its service socket at its first use, so a
// test that names another service needs a process of its own: CTest runs
// every test on its own.
class RealStackRun : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
