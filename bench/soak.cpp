// Soak: 1,000 alternating debits and credits through the real handlers, a
// private pcscd and the virtual card, in one process. Reports whether the
// card ends where the transactions say it must, and the resident memory at
// the start and the end, which must not grow with the number of transactions.
//
//   build/korvan_soak [transactions]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "account/handlers.h"
#include "bench/bench_stage.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/card_process.h"
#include "tests/support/operator_actions.h"
#include "tests/support/popups.h"

namespace {

constexpr const char* kKey = "0F1E2D3C4B5A6978";

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int transactions = argc > 1 ? std::atoi(argv[1]) : 1000;
  BenchStage stage("soak", argc, argv);
  if (!stage.ready()) return 1;
  const auto stateFile = stage.dir() / "card-state";
  const int startBalance = 5000000;
  if (!stage.Attach(
          {"--balance", std::to_string(startBalance), "--key", kKey, "--state", stateFile.string()},
          kKey)) {
    return 1;
  }
  PopupCatcher catcher;
  Press(PowerOn);

  long long expected = startBalance;
  auto transact = [&expected](int i) {
    const int typed = 1 + i % 997;
    Type(typed);
    if (i % 2 == 0) {
      Press(Debit);
      expected -= typed;
    } else {
      Press(Credit);
      expected += typed;
    }
  };
  // A few first, so that start-up allocations are behind the first reading.
  const int warmUp = 20;
  for (int i = 0; i < warmUp; ++i) transact(i);
  const long startKiB = ResidentKiB();
  for (int i = warmUp; i < warmUp + transactions; ++i) transact(i);
  const long endKiB = ResidentKiB();
  CloseReader();

  const auto state = ReadCardState(stateFile);
  int differences = 0;
  auto compare = [&differences](const char* what, long long got, long long want) {
    if (got == want) return;
    ++differences;
    std::printf("  difference: %s is %lld, expected %lld\n", what, got, want);
  };
  compare("the card's balance", state.count("balance") ? state.at("balance") : -1, expected);
  compare("the card's reference", state.count("reference") ? state.at("reference") : -1,
          warmUp + transactions);
  compare("the balance shown", amount, expected);
  compare("message boxes", static_cast<long long>(catcher.popups().size()), 0);

  std::printf("soak: %d debits and credits after %d to warm up\n", transactions, warmUp);
  std::printf("  differences: %d\n", differences);
  std::printf("  resident memory: %ld KiB at the start, %ld KiB at the end (%+ld KiB)\n", startKiB,
              endKiB, endKiB - startKiB);
  return differences == 0 ? 0 : 1;
}
