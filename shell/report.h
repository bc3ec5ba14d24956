// The two grades in which the tool tells the operator that something failed.
#pragma once

// Beep, the "Error" box with the message, then the process ends with status 1.
// Open card connections are left to the system. Standard error says the
// message too, followed by the reason when there is one, which the box shows
// under its message.
[[noreturn]] void ReportFatal(const char* message, const char* reason = nullptr);

// From the moment a debit or a credit is sent until the balance after it is
// shown, a fatal failure may come after the card applied it: while this holds,
// its box says so under the reason, and how to see what the card holds.
// (In a file of its own, report_note.cpp: the fuzz targets bring their own
// ReportFatal, and the handlers they drive still note this.)
void NoteTransactionUnderway(bool underway);
bool TransactionUnderway();

// Beep and the "Error" box; the caller goes on once the operator closes it.
void ReportRefusal(const char* message);
