// Bn_ModExp against OpenSSL's BN_mod_exp_mont for a 2048-bit odd modulus, with e = 65537 and
// with a full 2048-bit exponent, side by side in one run; prints the time ratios.
//
// Both sides do the whole work of one exponentiation per iteration: OpenSSL is called with no
// Montgomery context (it builds one each time, as the toolkit does); the run with a cached
// context is shown as well. The toolkit's allocations per exponentiation are counted through
// its allocation seam, to show that the squaring and multiplication loops allocate nothing:
// the count is the set-up (the two divisions, the table, the temporaries) plus one block per
// window-table entry built on demand, whatever the exponent's length.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_report.h"
#include "toolkit/mont.h"

namespace {

long g_allocations = 0;

// Operands of one benchmark case, in both representations.
struct Operands {
  BIGNUM* n = nullptr;
  BIGNUM* g = nullptr;
  BIGNUM* e = nullptr;
  BigNum bn, bg, be;
};

// Copies an OpenSSL number into a toolkit number.
void ToToolkit(const BIGNUM* source, BigNum* destination) {
  std::vector<uint8_t> bytes(BN_num_bytes(source));
  BN_bn2bin(source, bytes.data());
  Bn_Init(destination);
  Bn_FromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), destination);
}

// A fixed 2048-bit odd modulus with its top bit set, a base below it and the exponent:
// 65537 when full is false, else a 2048-bit exponent with its top bit set.
Operands* MakeOperands(bool full) {
  auto* o = new Operands;
  o->n = BN_new();
  o->g = BN_new();
  o->e = BN_new();
  BN_rand(o->n, 2048, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
  BN_rand_range(o->g, o->n);
  if (full) {
    BN_rand(o->e, 2048, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  } else {
    BN_set_word(o->e, 65537);
  }
  ToToolkit(o->n, &o->bn);
  ToToolkit(o->g, &o->bg);
  ToToolkit(o->e, &o->be);
  return o;
}

// The two operand sets, made once.
Operands* Case(bool full) {
  static Operands* shortExponent = MakeOperands(false);
  static Operands* fullExponent = MakeOperands(true);
  return full ? fullExponent : shortExponent;
}

// The toolkit: one Bn_ModExp per iteration, its allocations counted.
void BM_ToolkitModExp(benchmark::State& state) {
  Operands* o = Case(state.range(0) != 0);
  BigNum r;
  Bn_Init(&r);
  long before = g_allocations;
  for (auto _ : state) {
    int rc = Bn_ModExp(&o->bg, &o->be, &o->bn, &r, nullptr);
    benchmark::DoNotOptimize(rc);
  }
  state.counters["allocs_per_exp"] =
      static_cast<double>(g_allocations - before) / static_cast<double>(state.iterations());
  Bn_Free(&r);
}
BENCHMARK(BM_ToolkitModExp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// OpenSSL with no Montgomery context given: it is built inside every call.
void BM_OpenSslModExp(benchmark::State& state) {
  Operands* o = Case(state.range(0) != 0);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* r = BN_new();
  for (auto _ : state) {
    int ok = BN_mod_exp_mont(r, o->g, o->e, o->n, ctx, nullptr);
    benchmark::DoNotOptimize(ok);
  }
  BN_free(r);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_OpenSslModExp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// OpenSSL with its Montgomery context made once, outside the loop.
void BM_OpenSslModExpCachedMont(benchmark::State& state) {
  Operands* o = Case(state.range(0) != 0);
  BN_CTX* ctx = BN_CTX_new();
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  BN_MONT_CTX_set(mont, o->n, ctx);
  BIGNUM* r = BN_new();
  for (auto _ : state) {
    int ok = BN_mod_exp_mont(r, o->g, o->e, o->n, ctx, mont);
    benchmark::DoNotOptimize(ok);
  }
  BN_free(r);
  BN_MONT_CTX_free(mont);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_OpenSslModExpCachedMont)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Prints toolkit / OpenSSL for one exponent case when both ran.
void PrintRatio(const kovo_bench::RatioReporter& reporter, const char* label, const char* arg,
                double goal) {
  const std::string suffix = std::string("/") + arg;
  const double ours = reporter.time("BM_ToolkitModExp" + suffix);
  const double theirs = reporter.time("BM_OpenSslModExp" + suffix);
  const double cached = reporter.time("BM_OpenSslModExpCachedMont" + suffix);
  const std::string what = std::string("Bn_ModExp 2048-bit, ") + label + ", toolkit / OpenSSL:";
  char note[96] = "";
  if (cached > 0 && ours > 0) {
    std::snprintf(note, sizeof note, "against a cached Montgomery context %.2fx", ours / cached);
  }
  kovo_bench::print_ratio(what.c_str(), kovo_bench::ratio_of(ours, theirs),
                          kovo_bench::Goal::AtMost, goal, note[0] != 0 ? note : nullptr);
}

}  // namespace

// The toolkit's allocation seam: counts every allocation, refuses none.
extern "C" bool ToolkitTest_AllocationFails() {
  g_allocations++;
  return false;
}

// Runs the benchmarks and prints the two ratios; returns 0.
int main(int argc, char** argv) {
  kovo_bench::RatioReporter reporter;
  kovo_bench::run_all(argc, argv, &reporter);
  PrintRatio(reporter, "e = 65537", "0", 1.5);
  PrintRatio(reporter, "full 2048-bit exponent", "1", 2.0);
  benchmark::Shutdown();
  return 0;
}
