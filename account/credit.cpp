#include <new>

#include "account/credit_mac.h"
#include "account/encodings.h"
#include "account/handlers.h"
#include "account/transaction.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "des/secret/secret_page.h"
#include "des/secret/wipe.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "shell/report.h"

namespace {

// The key leaves no copy behind once the MAC is made.
void Wipe(KeyBytes& key) { ::Wipe(key.data(), key.size()); }

static_assert(sizeof(KeyBytes) == sizeof(SecretSlots::keyBytes), "the key bytes fill their slot");

}  // namespace

int Credit(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  // A MAC under a mistyped key is refused, and a few refusals lock the card's
  // credit key for good: send nothing unless the key text can be right.
  if (!IsKeyText(credit)) {
    ReportRefusal("Invalid key in credit.txt");
    return 0;
  }
  int value = 0;
  GetCtrlVal(handle, kAmountControl, &value);
  const AmountBytes amountBytes = EncodeAmount(value);
  // Made in the secret page, beside the key text, not on the stack.
  KeyBytes& key = *::new (Secrets().keyBytes) KeyBytes(DecodeKey(credit));

  // The card's current reference; the balance shown stays as it is.
  InquireAccount();
  if (!RecordReceived()) {
    // A MAC over a reference the card did not give is wrong, and wrong MACs
    // count towards the card locking its credit key: send nothing.
    Wipe(key);
    ReportRefusal("Account not read, credit not sent!");
    ShowBalance();
    return 0;
  }
  Reference reference;
  for (int i = 0; i < 6; ++i) reference[i] = RecvBuf[8 + i];
  const Mac mac = ComputeMac(BuildMacBlock(amountBytes, reference), key);
  Wipe(key);

  // SW1 decides, but for the locked key, where both bytes must match.
  RunTransaction(kInsCredit, mac, amountBytes,
                 {{0x6A, kAnySw2, "Account does not exist!"},
                  {0x6F, kAnySw2, "ATC at maximum!"},
                  {0x63, kAnySw2, "MAC is wrong!"},
                  {0x6B, kAnySw2, "Amount too large!"},
                  {0x69, 0x83, "Credit Key locked!"}});
  return 0;
}
