// Start-up and the exit handler of the tool: reading the key, loading the
// panel and the handler table; the one floor of shell/ that binds card/ and
// account/ (app.cpp).
#pragma once

// Reads the key file, loads and shows the panel and runs the event loop.
// Returns the loop's result; every failure on the way ends the process.
int KorvanMain();

// Before the key is read: no core file, and no other process of the same
// user may read this one's memory.
void KeepMemoryPrivate();

// The start-up read of the key file: the first word of credit.txt in the
// working directory into credit, cut to sixteen characters. A file that is
// missing, unreadable or not a regular file, or that someone other than the
// operator or root may have put there or changed (shell/trust/trusted_file.h),
// ends the process ("Missing credit.txt", with the reason on standard error);
// one that others than its owner can read gets a warning on standard error.
void ReadKeyText();

// Loads the panel file with the tool's handlers bound to its buttons.
// Returns the panel handle, or the toolkit's (negative) error.
int LoadKorvanPanel();

int Uscita(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
