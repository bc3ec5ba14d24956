#include "account/encodings.h"
#include "account/handlers.h"
#include "card/account.h"
#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel.h"
#include "shell/report.h"

namespace {
constexpr BYTE kInsDebit = 0xE6;
}  // namespace

int Debit(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  int value = 0;
  GetCtrlVal(handle, kAmountControl, &value);
  const AmountBytes amountBytes = EncodeAmount(value);

  SendBuf[0] = kCla;
  SendBuf[1] = kInsDebit;
  SendBuf[2] = 0x00;
  SendBuf[3] = 0x00;
  SendBuf[4] = 0x0B;  // eleven data bytes follow
  SendBuf[5] = 0x00;  // MAC: a debit carries none
  SendBuf[6] = 0x00;
  SendBuf[7] = 0x00;
  SendBuf[8] = 0x00;
  SendBuf[9] = amountBytes[0];
  SendBuf[10] = amountBytes[1];
  SendBuf[11] = amountBytes[2];
  SendBuf[12] = 0x00;
  SendBuf[13] = 0x00;
  SendBuf[14] = 0x00;
  SendBuf[15] = 0x00;
  NoteTransactionUnderway(true);
  SendCommand(16, 2);

  // Only SW1 decides; any other status, 90 00 among them, shows nothing.
  switch (RecvBuf[0]) {
    case 0x6A: ReportRefusal("Account does not exist!"); break;
    case 0x6F: ReportRefusal("ATC at maximum!"); break;
    case 0x6B: ReportRefusal("Amount too large!"); break;
    default: break;
  }

  // Whatever the card answered, show what it holds now.
  InquireAccount();
  ShowBalance();
  NoteTransactionUnderway(false);
  SetCtrlVal(handle, kAmountControl, 0);
  return 0;
}
