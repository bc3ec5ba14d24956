// What ReportFatal throws in fuzz_card_responses (report_throws.cpp).
#pragma once

struct FatalReport {
  const char* message;
};
