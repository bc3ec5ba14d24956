// What the soak and the transaction benchmark run on, in one process: the
// toolkit on the offscreen platform, a scratch working directory with the
// panel file, and a private pcscd that this process's PC/SC client uses; then
// the virtual card in its reader, the key text and the panel loaded. A step
// that fails says so on standard error; the program then ends with status 1.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/panel/panel.h"
#include "tests/support/card_process.h"
#include "tests/support/rig.h"
#include "tests/support/scratch.h"

class BenchStage {
 public:
  // program: how the messages name the program.
  BenchStage(const char* program, int& argc, char** argv);

  // False when the private pcscd did not start.
  bool ready() const { return rig_.started(); }

  // The working directory, for files the card is to keep there.
  const std::filesystem::path& dir() const { return dir_.path(); }

  // The card with these options (the card program's own) in the reader,
  // keyText (sixteen characters) in credit, and the panel loaded: `handle`
  // names it. False when the panel did not load.
  bool Attach(std::vector<std::string> cardOptions, const char* keyText);

  const CardProcess& card() const { return *card_; }

 private:
  const char* program_;
  UserInterfaceRuntime runtime_;
  ScratchDir dir_;
  PrivateRig rig_;
  std::optional<CardProcess> card_;
};
