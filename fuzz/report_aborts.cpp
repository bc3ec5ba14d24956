// Stands in for shell/report.cpp in fuzz_key_file. The target writes the key
// file just before every read, so the read has nothing to report: any report
// is a fault, and aborting makes libFuzzer keep the input.
#include <cstdio>
#include <cstdlib>

#include "shell/report.h"

void ReportFatal(const char* message, const char*) {
  std::fprintf(stderr, "fuzz_key_file: unexpected fatal report \"%s\"\n", message);
  std::abort();
}

void ReportRefusal(const char* message) {
  std::fprintf(stderr, "fuzz_key_file: unexpected refusal \"%s\"\n", message);
  std::abort();
}
