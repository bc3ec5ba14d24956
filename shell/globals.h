// State the shell keeps for the whole run.
#pragma once

#include <cstdio>

#include "des/secret/secret_page.h"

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
// It lives in the secret page (des/secret/secret_page.h): locked against swap, left
// out of core dumps.
static_assert(kCreditCapacity == kKeyTextSlotSize, "credit is the page's key text slot");
extern char (&credit)[kCreditCapacity];

// The key file's stdio buffer while start-up reads it, in the same page:
// stdio's own would leave a copy of the key text on the heap. Wiped (Wipe)
// once the file is closed.
extern char (&keyFileBuffer)[kKeyFileBufferSize];
