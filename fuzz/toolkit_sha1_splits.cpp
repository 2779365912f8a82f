// Fuzz target: SHA-1 through the digest object in fuzzer-chosen update splits, against
// OpenSSL's SHA-1 of the same message.
//
// Input: one byte n (pieces, modulo 16), n bytes of piece lengths (each times 3), then the
// message; the pieces cut the message from the front, the rest goes in one last update.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolkit/toolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t pieces = data[0] % 16;
  if (size < 1 + pieces) return 0;
  const uint8_t* lengths = data + 1;
  const uint8_t* message = data + 1 + pieces;
  size_t messageLength = size - 1 - pieces;

  AlgorithmObject* object = nullptr;
  if (AlgObj_Create(&object) != 0) abort();
  if (AlgObj_SetType(object, AlgType_Sha1, nullptr) != 0) abort();
  const MethodList list[] = {&Sha1MethodEntry, nullptr};
  if (Digest_Init(object, nullptr, list, nullptr) != 0) abort();
  size_t at = 0;
  for (size_t i = 0; i < pieces; i++) {
    size_t piece = size_t{lengths[i]} * 3;
    if (piece > messageLength - at) piece = messageLength - at;
    if (Digest_Update(object, message + at, static_cast<uint32_t>(piece), nullptr) != 0) abort();
    at += piece;
  }
  if (Digest_Update(object, message + at, static_cast<uint32_t>(messageLength - at), nullptr) != 0)
    abort();
  uint8_t ours[20];
  uint32_t ourLength = 0;
  if (Digest_Final(object, ours, &ourLength, sizeof(ours), nullptr) != 0 || ourLength != 20)
    abort();
  AlgObj_Destroy(&object);

  uint8_t theirs[20];
  unsigned int theirLength = 0;
  if (EVP_Digest(message, messageLength, theirs, &theirLength, EVP_sha1(), nullptr) != 1) abort();
  if (std::memcmp(ours, theirs, 20) != 0) abort();
  return 0;
}
