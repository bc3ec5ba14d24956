#include "account/handlers.h"

// The credit command is not built yet: the button is bound and does nothing.
int Credit(int, int, int, void*, int, int) { return 0; }
