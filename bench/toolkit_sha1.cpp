// SHA-1 throughput on 1 MiB, the toolkit's digest object against OpenSSL's SHA-1 with its SHA
// extensions switched off, side by side in one run; prints the ratio of the throughputs.
//
// OpenSSL reads OPENSSL_ia32cap once, when libcrypto is loaded, so the program sets it (the
// SHA bit, CPUID leaf 7 EBX bit 29, cleared) and then runs itself again before any benchmark.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_report.h"
#include "toolkit/sha1.h"

namespace {

constexpr size_t kMessage = 1 << 20;

// The 1 MiB message both sides digest.
const std::vector<uint8_t>& Message() {
  static const std::vector<uint8_t> message = [] {
    std::vector<uint8_t> m(kMessage);
    for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<uint8_t>(i * 131 + 7);
    return m;
  }();
  return message;
}

// The toolkit: one SHA-1 object, one update of 1 MiB and a final per iteration.
void BM_ToolkitSha1(benchmark::State& state) {
  AlgorithmObject* object = nullptr;
  AlgObj_Create(&object);
  AlgObj_SetType(object, AlgType_Sha1, nullptr);
  const MethodList list[] = {&Sha1MethodEntry, nullptr};
  Digest_Init(object, nullptr, list, nullptr);
  uint8_t out[20];
  uint32_t len = 0;
  for (auto _ : state) {
    Digest_Update(object, Message().data(), kMessage, nullptr);
    Digest_Final(object, out, &len, sizeof(out), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
  AlgObj_Destroy(&object);
}
BENCHMARK(BM_ToolkitSha1);

// OpenSSL's SHA-1 through EVP, with the SHA extensions masked off.
void BM_OpenSslSha1(benchmark::State& state) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  uint8_t out[20];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, Message().data(), kMessage);
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
  EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_OpenSslSha1);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("KOVO_BENCH_REEXEC") == nullptr) {
    setenv("OPENSSL_ia32cap", ":~0x20000000", 1);
    setenv("KOVO_BENCH_REEXEC", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("bench_toolkit_sha1: re-exec");
    return 1;
  }
  kovo_bench::RatioReporter reporter;
  kovo_bench::run_all(argc, argv, &reporter);
  std::printf("OPENSSL_ia32cap=%s\n", std::getenv("OPENSSL_ia32cap"));
  kovo_bench::print_ratio("SHA-1 1 MiB throughput, toolkit / OpenSSL without SHA extensions:",
                          kovo_bench::ratio_of(reporter.time("BM_OpenSslSha1"),
                                               reporter.time("BM_ToolkitSha1")),
                          kovo_bench::Goal::AtLeast, 0.5);
  benchmark::Shutdown();
  return 0;
}
