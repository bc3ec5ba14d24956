// The two grades in which the tool tells the operator that something failed.
#pragma once

// Beep, the "Error" box with the message, then the process ends with status 1.
// Open card connections are left to the system.
[[noreturn]] void ReportFatal(const char* message);

// Beep and the "Error" box; the caller goes on once the operator closes it.
void ReportRefusal(const char* message);
