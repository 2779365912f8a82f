// Fuzzes the verification of the provider's answer. The input is the whole answer to
// FuzzChallenge, copied into a heap block of exactly its size so that any read past it shows.
// Whatever the bytes, the verification must not crash, must answer one of its codes, and must
// write the session only when it succeeds, and then with record octets 16 to 31. The seeds in
// fuzz/corpus/provider_answer are answers of the stand-in provider (provider_answer_build) to
// FuzzChallenge: a valid one and a few with faults.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "provider/handshake.h"

namespace {

constexpr uint8_t FuzzChallenge[ProviderChallengeLength] = {
    0x46, 0x55, 0x5A, 0x5A, 0x2D, 0x63, 0x68, 0x61, 0x6C, 0x6C, 0x65, 0x6E, 0x67, 0x65, 0x2D, 0x31};

// True for the codes the verification may answer.
bool KnownCode(int rc) {
  return rc == HS_OK || rc == HS_FAILED || rc == HS_MALFORMED || rc == HS_BAD_CERT ||
         rc == HS_OTHER_ALG;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Handshake_CheckRoots() != HS_OK) std::abort();
  std::unique_ptr<uint8_t[]> answer(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(answer.get(), data, size);
  ProviderSession session;
  std::memset(&session, 0xA5, sizeof(session));
  const int rc = Handshake_VerifyResponse(answer.get(), size, FuzzChallenge, &session);
  if (!KnownCode(rc)) std::abort();
  uint8_t untouched[sizeof(session)];
  std::memset(untouched, 0xA5, sizeof(untouched));
  if (rc != HS_OK) {
    if (std::memcmp(&session, untouched, sizeof(session)) != 0) std::abort();
    return 0;
  }
  uint32_t recordOffset = 0;
  std::memcpy(&recordOffset, answer.get(), sizeof(recordOffset));
  if (std::memcmp(&session, answer.get() + recordOffset + SessionOffsetInRecord, sizeof(session)) !=
      0)
    std::abort();
  return 0;
}
