#include "account/handlers.h"

// The debit command is not built yet: the button is bound and does nothing.
int Debit(int, int, int, void*, int, int) { return 0; }
