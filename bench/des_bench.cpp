// Cost of the DES module: nanoseconds per block for Encrypt and for
// OpenSSL's single-DES ECB, their ratio measured side by side, and the cost
// of one credit MAC (two blocks).
//
// The ratio comes from BM_EncryptVsOpenSsl, which alternates batches of the
// two in the same loop, so that a change of clock or load on a shared
// machine falls on both alike. The summary after the table repeats it, and a
// "row|measure|Encrypt|OpenSSL|ratio" line gives it to scripts/bench.
#include <benchmark/benchmark.h>

// The DES_* functions are deprecated in OpenSSL 3.0 but still built into
// libcrypto without the legacy provider, which EVP's DES-ECB would need.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "des/des.h"

namespace {

// FIPS 46-3 sample key and block; any would do, the cost depends on neither.
const unsigned char kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
const unsigned char kBlock[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

struct OpenSslKey {
  OpenSslKey() {
    DES_cblock key;
    std::memcpy(key, kKey, 8);
    DES_set_key_unchecked(&key, &schedule);
  }
  DES_key_schedule schedule;
};

// Each block is enciphered in place from the previous result, so no call can
// be skipped or overlapped with the next.
inline void OpenSslEcb(DES_cblock* block, DES_key_schedule* schedule) {
  DES_ecb_encrypt(block, block, schedule, DES_ENCRYPT);
}

void BM_Encrypt(benchmark::State& state) {
  unsigned char block[8];
  std::memcpy(block, kBlock, 8);
  CipherKey = kKey;
  for (auto _ : state) {
    Encrypt(block);
    benchmark::DoNotOptimize(block);
  }
  CipherKey = nullptr;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Encrypt);

void BM_OpenSslEcb(benchmark::State& state) {
  OpenSslKey key;
  DES_cblock block;
  std::memcpy(block, kBlock, 8);
  for (auto _ : state) {
    OpenSslEcb(&block, &key.schedule);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslEcb);

// Encrypt derives all sixteen subkeys for every block; this is OpenSSL doing
// the same, for a like-for-like figure.
void BM_OpenSslEcbWithKeySetup(benchmark::State& state) {
  DES_cblock key;
  std::memcpy(key, kKey, 8);
  DES_cblock block;
  std::memcpy(block, kBlock, 8);
  for (auto _ : state) {
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    OpenSslEcb(&block, &schedule);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslEcbWithKeySetup);

// The credit MAC over its 16-byte block: Encrypt the first half, XOR the
// second half in, Encrypt again; the MAC is the first four bytes.
void BM_CreditMac(benchmark::State& state) {
  const unsigned char macBlock[16] = {0xE2, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00};
  unsigned char mac[8];
  CipherKey = kKey;
  for (auto _ : state) {
    std::memcpy(mac, macBlock, 8);
    Encrypt(mac);
    for (int i = 0; i < 8; ++i) mac[i] ^= macBlock[8 + i];
    Encrypt(mac);
    benchmark::DoNotOptimize(mac);
  }
  CipherKey = nullptr;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreditMac);

// Batches of Encrypt and of OpenSSL ECB in turn, each timed on its own, the
// order swapped every iteration. 64 blocks make a batch long enough that
// reading the clock is lost in it, even for OpenSSL.
void BM_EncryptVsOpenSsl(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 64;
  OpenSslKey key;
  unsigned char ours[8];
  std::memcpy(ours, kBlock, 8);
  DES_cblock theirs;
  std::memcpy(theirs, kBlock, 8);
  CipherKey = kKey;

  Clock::duration oursTime{}, theirsTime{};
  auto runOurs = [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) Encrypt(ours);
    benchmark::DoNotOptimize(ours);
    oursTime += Clock::now() - t0;
  };
  auto runTheirs = [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) OpenSslEcb(&theirs, &key.schedule);
    benchmark::DoNotOptimize(theirs);
    theirsTime += Clock::now() - t0;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      runOurs();
      runTheirs();
    } else {
      runTheirs();
      runOurs();
    }
    oursFirst = !oursFirst;
  }
  CipherKey = nullptr;

  const double blocks = static_cast<double>(state.iterations()) * kBatch;
  const double oursNs = std::chrono::duration<double, std::nano>(oursTime).count() / blocks;
  const double theirsNs = std::chrono::duration<double, std::nano>(theirsTime).count() / blocks;
  state.counters["Encrypt_ns"] = oursNs;
  state.counters["OpenSSL_ns"] = theirsNs;
  state.counters["ratio"] = oursNs / theirsNs;
}
BENCHMARK(BM_EncryptVsOpenSsl);

// Prints the table as usual and keeps each benchmark's figures for the
// summary. Under --benchmark_repetitions the median stands for the name.
// No colours: the table is meant to be pasted into notes.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  struct Figures {
    double nsPerIteration = 0;
    std::map<std::string, double> counters;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (run.error_occurred) continue;
      Figures& f = figures_[run.run_name.function_name];
      f.nsPerIteration = run.GetAdjustedRealTime() *
                         benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                         benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    }
  }

  const Figures* Find(const std::string& name) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Figures> figures_;
};

void PrintSummary(const SummaryReporter& reporter) {
  std::printf("\nSummary (ns of wall-clock time; one machine, one run)\n");
  const struct {
    const char* name;
    const char* label;
  } kLines[] = {
      {"BM_Encrypt", "Encrypt, ns per block"},
      {"BM_OpenSslEcb", "OpenSSL DES_ecb_encrypt, ns per block"},
      {"BM_OpenSslEcbWithKeySetup", "OpenSSL key setup + DES_ecb_encrypt, ns"},
      {"BM_CreditMac", "credit MAC (2 blocks), ns"},
  };
  for (const auto& line : kLines) {
    if (const auto* f = reporter.Find(line.name)) {
      std::printf("  %-44s %10.1f\n", line.label, f->nsPerIteration);
    }
  }
  if (const auto* f = reporter.Find("BM_EncryptVsOpenSsl")) {
    std::printf("  side by side: Encrypt %.1f ns, OpenSSL %.1f ns per block\n",
                f->counters.at("Encrypt_ns"), f->counters.at("OpenSSL_ns"));
    std::printf("  ratio Encrypt / OpenSSL single-DES ECB: %.1f\n", f->counters.at("ratio"));
    std::printf("row|DES block: Encrypt / OpenSSL DES_ecb_encrypt, ns|%.1f|%.1f|%.1f\n",
                f->counters.at("Encrypt_ns"), f->counters.at("OpenSSL_ns"),
                f->counters.at("ratio"));
  }
  // Encrypt derives its subkeys for every block; so does this OpenSSL figure.
  const auto* ours = reporter.Find("BM_Encrypt");
  const auto* withSetup = reporter.Find("BM_OpenSslEcbWithKeySetup");
  if (ours != nullptr && withSetup != nullptr) {
    std::printf("  ratio Encrypt / OpenSSL key setup + ECB (separate runs): %.1f\n",
                ours->nsPerIteration / withSetup->nsPerIteration);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
