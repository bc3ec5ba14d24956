// The card program put in a rig's reader by `scripts/pcsc-rig attach`, and
// the rigs' port from `scripts/pcsc-rig port`: the one way the tests and the
// benchmarks do either, the same as the scripts'.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts card (the program and its arguments) in the reader of the rig in
// rigDir, its output in the file log; returns the card's pid once it has
// attached. The card is then a child of this process, to be ended and waited
// for as any other. Throws, after attach said why on standard error, when it
// did not attach.
pid_t AttachCard(const std::string& rigDir, const std::vector<std::string>& card,
                 const std::string& log);

// The rigs' port, the virtual card's default; throws when it cannot be read.
int RigDefaultPort();
