/*
 * Runs one card transaction over the shared SendBuf and RecvBuf: fills and sends the command,
 * matches the status against the caller's table, then rereads the account and refreshes the panel.
 */
#include "account/transaction.h"

#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "shell/report.h"

void RunTransaction(std::uint8_t ins, const Mac& mac, const AmountBytes& amount,
                    std::initializer_list<CardRefusal> refusals) {
  SendBuf[0] = kCla;
  SendBuf[1] = ins;
  SendBuf[2] = 0x00;
  SendBuf[3] = 0x00;
  SendBuf[4] = 0x0B;  // eleven data bytes follow
  SendBuf[5] = mac[0];
  SendBuf[6] = mac[1];
  SendBuf[7] = mac[2];
  SendBuf[8] = mac[3];
  SendBuf[9] = amount[0];
  SendBuf[10] = amount[1];
  SendBuf[11] = amount[2];
  SendBuf[12] = 0x00;
  SendBuf[13] = 0x00;
  SendBuf[14] = 0x00;
  SendBuf[15] = 0x00;
  NoteTransactionUnderway(true);
  SendCommand(16, 2);

  // Matched before InquireAccount below, which refills RecvBuf with its own answer.
  for (const CardRefusal& refusal : refusals) {
    // With the credit table, 69 83 is reported but 69 85 matches nothing.
    if (RecvBuf[0] == refusal.sw1 && (refusal.sw2 == kAnySw2 || RecvBuf[1] == refusal.sw2)) {
      ReportRefusal(refusal.message);
      break;
    }
  }

  // Whatever the card answered, show what it holds now.
  InquireAccount();
  ShowBalance();
  NoteTransactionUnderway(false);
  SetCtrlVal(handle, kAmountControl, 0);
}
