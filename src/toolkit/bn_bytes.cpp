// Big numbers: conversion from and to big-endian byte strings.
#include "toolkit/bn.h"

namespace {
// Longest byte string whose words, with the one spare word, fit a block.
constexpr uint32_t kMaxBytes = (uint32_t)(INT32_MAX / 8 - 1) * 8u;
}  // namespace

int Bn_FromBytes(const uint8_t* bytes, uint32_t length, BigNum* x) {
  // The length is checked before the word count is formed, so that the count cannot wrap.
  if (length > kMaxBytes) return BN_ERR_NO_MEMORY;
  // An empty string still needs its one word for the zero it gives.
  uint32_t words = (length + 7u) / 8u;
  int32_t needed = words == 0 ? 1 : (int32_t)words;
  if (x->capacity < needed) {
    int rc = Bn_Reserve(needed + 1, x);
    if (rc != BN_OK) return rc;
  }
  if (length == 0) {
    x->words[0] = 0;
    x->length = 1;
    return BN_OK;
  }
  uint32_t whole = length / 8u;
  for (uint32_t i = 0; i < whole; i++) {
    const uint8_t* p = bytes + (length - 8u * (i + 1u));
    uint64_t w = 0;
    for (uint32_t b = 0; b < 8; b++) w = (w << 8) | p[b];
    x->words[i] = w;
  }
  uint32_t rest = length % 8u;
  if (rest != 0) {
    uint64_t w = 0;
    for (uint32_t b = 0; b < rest; b++) w = (w << 8) | bytes[b];
    x->words[whole] = w;
  }
  x->length = (int32_t)words;
  return Bn_Trim((int32_t)words - 1, x);
}

int Bn_ToBytes(const BigNum* x, uint32_t room, uint32_t* outLength, uint8_t* out) {
  if (x->length < 1 || x->words == nullptr) return BN_ERR_NOT_TRIMMED;
  uint64_t top = x->words[x->length - 1];
  if (top == 0 && x->length > 1) return BN_ERR_NOT_TRIMMED;
  uint32_t topBytes = 1;
  while (topBytes < 8 && (top >> (8 * topBytes)) != 0) topBytes++;
  uint32_t count = 8u * (uint32_t)(x->length - 1) + topBytes;
  *outLength = count;
  if (count > room) return BN_ERR_ROOM;
  uint8_t* p = out;
  for (uint32_t b = topBytes; b > 0; b--) *p++ = (uint8_t)(top >> (8 * (b - 1)));
  for (int32_t i = x->length - 2; i >= 0; i--) {
    uint64_t w = x->words[i];
    for (int b = 7; b >= 0; b--) *p++ = (uint8_t)(w >> (8 * b));
  }
  return BN_OK;
}

int Bn_ToBytesFixed(const BigNum* x, uint32_t n, uint32_t room, uint32_t* outLength,
                    uint8_t* out) {
  if (room < n) return BN_ERR_FIXED_LENGTH;
  uint32_t count = ((uint32_t)Bn_BitLength(x) + 7u) / 8u;
  if (count > n) return BN_ERR_FIXED_LENGTH;
  if (count == n) return Bn_ToBytes(x, room, outLength, out);
  uint32_t pad = n - count;
  Mem_Set(out, 0, pad);
  *outLength = n;
  uint32_t written = 0;
  return Bn_ToBytes(x, room - pad, &written, out + pad);
}
