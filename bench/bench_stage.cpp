/*
 * Sets up in two steps: the constructor leaves a failed pcscd start for ready() to tell, and
 * Attach then returns its own result.
 */
#include "bench/bench_stage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/app.h"
#include "shell/globals.h"

namespace {

// The platform is chosen before the toolkit starts.
int& Offscreen(int& argc) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return argc;
}

}  // namespace

BenchStage::BenchStage(const char* program, int& argc, char** argv)
    : program_(program), runtime_(Offscreen(argc), argv) {
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir_.path() / "korvan.uir");
  if (!rig_.started()) {
    std::fprintf(stderr, "%s: the private pcscd did not start\n", program_);
    return;
  }
  rig_.Use();
}

bool BenchStage::Attach(std::vector<std::string> cardOptions, const char* keyText) {
  // On a second call, emplace destroys the earlier card object before making the new one.
  card_.emplace(std::move(cardOptions));
  // Copies no terminator; keyText must have sixteen readable characters.
  std::memcpy(credit, keyText, 16);
  handle = LoadKorvanPanel();
  if (handle < 0) {
    std::fprintf(stderr, "%s: the panel did not load\n", program_);
    return false;
  }
  return true;
}
