// Whether a debit or a credit is with the card, for the box of a failure then.
#include "shell/report.h"

namespace {

bool underwayNow = false;

}  // namespace

void NoteTransactionUnderway(bool underway) { underwayNow = underway; }

bool TransactionUnderway() { return underwayNow; }
