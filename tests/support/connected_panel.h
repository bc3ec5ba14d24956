// The fixture of the handler tests that start connected, on the scripted
// PC/SC service.
#pragma once

#include "card/inquiry.h"
#include "tests/support/loaded_panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/pcsc_double.h"

// A fresh script, the panel loaded, and Connect pressed: the card's record
// said 5000. Nothing watches the commands afterwards.
class ConnectedPanelTest : public LoadedPanelTest {
 protected:
  void SetUp() override {
    pcsc_double::Reset();
    LoadedPanelTest::SetUp();
    if (HasFatalFailure()) return;
    pcsc_double::Answer({0x61, 0x19});
    pcsc_double::Answer(pcsc_double::RecordAnswer(5000));
    Press(PowerOn);
  }
  void TearDown() override {
    pcsc_double::OnTransmit(nullptr);
    LoadedPanelTest::TearDown();
  }
};
