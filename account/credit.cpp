#include <new>

#include "account/credit_mac.h"
#include "account/encodings.h"
#include "account/handlers.h"
#include "card/account.h"
#include "card/reader.h"
#include "des/secret_page.h"
#include "des/wipe.h"
#include "shell/globals.h"
#include "shell/panel.h"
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

  SendBuf[0] = kCla;
  SendBuf[1] = kInsCredit;
  SendBuf[2] = 0x00;
  SendBuf[3] = 0x00;
  SendBuf[4] = 0x0B;  // eleven data bytes follow
  SendBuf[5] = mac[0];
  SendBuf[6] = mac[1];
  SendBuf[7] = mac[2];
  SendBuf[8] = mac[3];
  SendBuf[9] = amountBytes[0];
  SendBuf[10] = amountBytes[1];
  SendBuf[11] = amountBytes[2];
  SendBuf[12] = 0x00;
  SendBuf[13] = 0x00;
  SendBuf[14] = 0x00;
  SendBuf[15] = 0x00;
  NoteTransactionUnderway(true);
  SendCommand(16, 2);

  // SW1 decides, but for the locked key, where both bytes must match.
  switch (RecvBuf[0]) {
    case 0x6A: ReportRefusal("Account does not exist!"); break;
    case 0x6F: ReportRefusal("ATC at maximum!"); break;
    case 0x63: ReportRefusal("MAC is wrong!"); break;
    case 0x6B: ReportRefusal("Amount too large!"); break;
    case 0x69:
      if (RecvBuf[1] == 0x83) ReportRefusal("Credit Key locked!");
      break;
    default: break;
  }

  // Whatever the card answered, show what it holds now.
  InquireAccount();
  ShowBalance();
  NoteTransactionUnderway(false);
  SetCtrlVal(handle, kAmountControl, 0);
  return 0;
}
