// The fixture of every test that works on the real panel in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/tool_state.h"

// korvan.uir loaded with the tool's handlers bound (not shown), the card link
// as at start and KORVAN_READER unset; discarded afterwards. The PC/SC
// service is whichever the program links: a test on the scripted one resets
// its script before this SetUp.
class LoadedPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetCardLink();
    unsetenv("KORVAN_READER");
    handle = LoadKorvanPanel();
    ASSERT_GT(handle, 0);
  }
  void TearDown() override { DiscardPanel(handle); }
};
