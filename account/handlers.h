// Panel handlers of the account transactions.
#pragma once

int Debit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Credit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
