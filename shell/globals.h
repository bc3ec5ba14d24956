// State the shell keeps for the whole run.
#pragma once

#include <cstdio>

// Panel handle of the one panel.
extern int handle;

// The controls of the panel that the tool relies on, numbered by korvan.uir.
constexpr int kConnectControl = 3;  // dimmed once connected
constexpr int kBalanceControl = 7;
constexpr int kAmountControl = 8;

// The key file while start-up reads it.
extern std::FILE* F;

// Room for the sixteen key characters and the terminator; a longer first word
// in the key file is cut to fit.
constexpr int kCreditCapacity = 17;

// The credit key text: the first word of the key file, zero-filled beyond it.
extern char credit[kCreditCapacity];
