// The checks of a module's start, side by side with OpenSSL making the same checks on the same
// certificates in one run; prints the time ratio.
//
// Loading a server module starts its provider client, whose handshake checks the two embedded
// CA certificates (the root's signature under its own key, the CA's under the root's), makes
// the challenge, and verifies the provider's answer: the chain of four certificates issued
// from the CA, each under its issuer's key, and the record signature, the raw RSA operation
// of the last certificate's key compared with the prefix and the SHA-1 digest of the record.
// One iteration of ours is that whole handshake of the module's code on an answer the
// stand-in provider built once (the provider's own work of signing is not ours and is left
// out). One iteration of OpenSSL's is X509_verify of the same six certificates under their
// issuers' keys, the raw RSA operation on the record signature and SHA-1 of the record; its
// certificates are decoded once before the clock runs, ours are taken apart every time, as a
// start does. Both run in this one thread, and their CPU times are compared.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_report.h"
#include "provider/handshake.h"
#include "provider/provider_answer.h"

namespace {

// The challenge the answer echoes.
constexpr uint8_t kChallenge[ProviderChallengeLength] = {0x6B, 0x6F, 0x76, 0x6F, 0x2D, 0x62,
                                                         0x65, 0x6E, 0x63, 0x68, 0x2D, 0x73,
                                                         0x74, 0x61, 0x72, 0x74};

// The stand-in's answer and, decoded by OpenSSL, the certificates a start checks.
struct Start {
  ProviderAnswer answer;
  std::vector<X509*> certs;      // root, CA, then the answer's chain in order
  const uint8_t* record = nullptr;
  const uint8_t* signature = nullptr;
};

// Reads a little-endian u32 of the answer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Decodes one DER certificate; null when it does not decode.
X509* decode(const uint8_t* der, size_t length) {
  const uint8_t* p = der;
  return d2i_X509(nullptr, &p, static_cast<long>(length));
}

// Builds the answer and decodes its certificates once; exits when anything is missing.
const Start& start() {
  static Start s;
  static bool ready = false;
  if (ready) return s;
  if (!provider_answer_build(kChallenge, 1, AnswerFault::None, &s.answer)) {
    std::fprintf(stderr, "bench_provider_start: no answer from the stand-in provider\n");
    std::exit(1);
  }
  const std::vector<uint8_t>& b = s.answer.bytes;
  s.certs.push_back(decode(EmbeddedRootCert, EmbeddedRootCertLength));
  s.certs.push_back(decode(EmbeddedCaCert, EmbeddedCaCertLength));
  const uint32_t count = static_cast<uint32_t>(b[18]) | static_cast<uint32_t>(b[19]) << 8;
  for (uint32_t i = 0; i < count; i++) {
    s.certs.push_back(decode(b.data() + le32(b, 20 + 8 * i), le32(b, 24 + 8 * i)));
  }
  s.record = b.data() + le32(b, ResponseRecordOffsetField);
  s.signature = b.data() + le32(b, ResponseSignatureOffsetField);
  for (X509* c : s.certs) {
    if (c == nullptr) {
      std::fprintf(stderr, "bench_provider_start: a certificate does not decode\n");
      std::exit(1);
    }
  }
  ready = true;
  return s;
}

// The module's handshake checks of one start.
void BM_ModuleStartChecks(benchmark::State& state) {
  const Start& s = start();
  for (auto _ : state) {
    Handshake_Reset();
    uint8_t challenge[ProviderChallengeLength];
    ProviderSession session{};
    if (Handshake_MakeChallenge(challenge) != 0 || Handshake_CheckRoots() != 0 ||
        Handshake_VerifyResponse(s.answer.bytes.data(), s.answer.bytes.size(), kChallenge,
                                 &session) != 0) {
      state.SkipWithError("the module's handshake refused the answer");
      break;
    }
    benchmark::DoNotOptimize(session);
  }
  Handshake_Reset();
}
BENCHMARK(BM_ModuleStartChecks)->Unit(benchmark::kMicrosecond);

// OpenSSL's checks of the same certificates, record and signature.
void BM_OpenSslStartChecks(benchmark::State& state) {
  const Start& s = start();
  EVP_PKEY* last = X509_get0_pubkey(s.certs.back());
  for (auto _ : state) {
    bool ok = X509_verify(s.certs[0], X509_get0_pubkey(s.certs[0])) == 1;
    for (size_t i = 1; ok && i < s.certs.size(); i++) {
      ok = X509_verify(s.certs[i], X509_get0_pubkey(s.certs[i - 1])) == 1;
    }
    uint8_t recovered[RecordSignatureLength] = {};
    size_t recoveredLength = sizeof recovered;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(last, nullptr);
    ok = ok && ctx != nullptr && EVP_PKEY_verify_recover_init(ctx) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
         EVP_PKEY_verify_recover(ctx, recovered, &recoveredLength, s.signature,
                                 RecordSignatureLength) == 1;
    EVP_PKEY_CTX_free(ctx);
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(s.record, SignedRecordLength, digest);
    ok = ok && recoveredLength == RecordSignatureLength &&
         std::memcmp(recovered, RecordSignaturePrefix, RecordSignaturePrefixLength) == 0 &&
         std::memcmp(recovered + RecordSignaturePrefixLength, digest, sizeof digest) == 0;
    if (!ok) {
      state.SkipWithError("OpenSSL refused the answer");
      break;
    }
  }
}
BENCHMARK(BM_OpenSslStartChecks)->Unit(benchmark::kMicrosecond);

}  // namespace

// Runs both sides and prints their ratio; returns 0.
int main(int argc, char** argv) {
  kovo_bench::RatioReporter reporter;
  kovo_bench::run_all(argc, argv, &reporter);
  kovo_bench::print_ratio("module start's certificate and record checks, ours / OpenSSL:",
                          kovo_bench::ratio_of(reporter.cpu("BM_ModuleStartChecks"),
                                               reporter.cpu("BM_OpenSslStartChecks")),
                          kovo_bench::Goal::AtMost, 1.0);
  benchmark::Shutdown();
  for (X509* c : start().certs) X509_free(c);
  return 0;
}
