/*
 * On a commit event, reads the panel's amount entry, encodes it as three bytes and leaves sending,
 * refusal reporting and the balance refresh to RunTransaction.
 */
#include <cstdint>

#include "account/encodings.h"
#include "account/handlers.h"
#include "account/transaction.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"

namespace {
constexpr std::uint8_t kInsDebit = 0xE6;
}  // namespace

int Debit(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  int value = 0;
  GetCtrlVal(handle, kAmountControl, &value);
  // An entry of 1000 becomes 00 03 E8.
  const AmountBytes amountBytes = EncodeAmount(value);

  // Only SW1 decides; a debit carries no MAC.
  RunTransaction(kInsDebit, Mac{}, amountBytes,
                 {{0x6A, kAnySw2, "Account does not exist!"},
                  {0x6F, kAnySw2, "ATC at maximum!"},
                  {0x6B, kAnySw2, "Amount too large!"}});
  return 0;
}
