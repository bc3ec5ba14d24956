// The account inquiry, the balance shown on the panel, and the connect handler.
#pragma once

// The last balance read from the card.
extern int amount;

// Inquire command then response fetch; the 25-byte account record is left in
// RecvBuf[0..24]. Status bytes are not looked at.
void InquireAccount();

// Shows the balance of the record in RecvBuf on the panel.
void ShowBalance();

int PowerOn(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);
