#include "card/inquiry.h"

#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"

int amount = 0;

namespace {
constexpr BYTE kInsInquire = 0xE4;
constexpr BYTE kInsGetResponse = 0xC0;
constexpr BYTE kRecordLength = 0x19;  // the account record, 25 bytes
}  // namespace

void InquireAccount() {
  SendBuf[0] = kCla;
  SendBuf[1] = kInsInquire;
  SendBuf[2] = 0x01;  // P1: account inquiry
  SendBuf[3] = 0x00;
  SendBuf[4] = 0x04;  // four bytes of reference data follow
  SendBuf[5] = 0x00;
  SendBuf[6] = 0x00;
  SendBuf[7] = 0x00;
  SendBuf[8] = 0x00;
  SendCommand(9, 2);

  SendBuf[0] = kCla;
  SendBuf[1] = kInsGetResponse;
  SendBuf[2] = 0x00;
  SendBuf[3] = 0x00;
  SendBuf[4] = kRecordLength;
  SendCommand(5, kRecordLength + 2);
}

bool RecordReceived() {
  return RecvLength == kRecordLength + 2u && RecvBuf[kRecordLength] == 0x90 &&
         RecvBuf[kRecordLength + 1] == 0x00;
}

void ShowBalance() {
  // Bytes an answer did not fill are an earlier answer's: a balance read
  // from them is one the card never gave.
  if (!RecordReceived()) {
    ClearCtrlVal(handle, kBalanceControl);
    return;
  }
  amount = RecvBuf[5] * 65536 + RecvBuf[6] * 256 + RecvBuf[7];
  SetCtrlVal(handle, kBalanceControl, amount);
}

int PowerOn(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  OpenReader();
  InquireAccount();
  ShowBalance();
  SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 1);
  return 0;
}
