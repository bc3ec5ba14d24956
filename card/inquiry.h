// The account inquiry, the balance shown on the panel, and the connect handler.
#pragma once

// The last balance read from the card.
extern int amount;

// Inquire command then response fetch; the 25-byte account record is left in
// RecvBuf[0..24]. Status bytes are not looked at.
void InquireAccount();

// True when the latest response fetch brought the whole account record and
// 90 00; otherwise RecvBuf holds whatever earlier answers left there.
bool RecordReceived();

// Shows the balance of the record in RecvBuf on the panel, or no balance at
// all when no record came.
void ShowBalance();

int PowerOn(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
