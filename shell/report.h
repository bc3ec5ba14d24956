// The two grades in which the tool tells the operator that something failed.
#pragma once

// Beep, the "Error" box with the message, then the process ends with status 1.
// Open card connections are left to the system. Standard error says the
// message too, followed by the reason when there is one (the box does not).
[[noreturn]] void ReportFatal(const char* message, const char* reason = nullptr);

// Beep and the "Error" box; the caller goes on once the operator closes it.
void ReportRefusal(const char* message);
