// Word kernels of the big-number arithmetic: the inner loops that the multiplication, the
// division and the Montgomery operations share, on raw word arrays. Inline, so that the
// Montgomery loops compile into one tight body.
#pragma once

#include <cstdint>

using BnDoubleWord = unsigned __int128;

// d[0..count) += w * s[0..count); returns the carry word out of d[count - 1].
static inline uint64_t BnWords_MulAdd(uint64_t* d, const uint64_t* s, int32_t count,
                                      uint64_t w) {
  uint64_t carry = 0;
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    BnDoubleWord p0 = (BnDoubleWord)w * s[k] + d[k] + carry;
    d[k] = (uint64_t)p0;
    BnDoubleWord p1 = (BnDoubleWord)w * s[k + 1] + d[k + 1] + (uint64_t)(p0 >> 64);
    d[k + 1] = (uint64_t)p1;
    BnDoubleWord p2 = (BnDoubleWord)w * s[k + 2] + d[k + 2] + (uint64_t)(p1 >> 64);
    d[k + 2] = (uint64_t)p2;
    BnDoubleWord p3 = (BnDoubleWord)w * s[k + 3] + d[k + 3] + (uint64_t)(p2 >> 64);
    d[k + 3] = (uint64_t)p3;
    carry = (uint64_t)(p3 >> 64);
  }
  for (; k < count; k++) {
    BnDoubleWord p = (BnDoubleWord)w * s[k] + d[k] + carry;
    d[k] = (uint64_t)p;
    carry = (uint64_t)(p >> 64);
  }
  return carry;
}

// Adds carry at d[0] and on upward while the additions wrap, never past d[limit - 1].
static inline void BnWords_AddCarry(uint64_t* d, uint64_t carry, int32_t limit) {
  for (int32_t k = 0; carry != 0 && k < limit; k++) {
    uint64_t sum = d[k] + carry;
    carry = sum < carry ? 1 : 0;
    d[k] = sum;
  }
}

// One interleaved Montgomery row: t[0..L) += xi * y[0..ly) + mu * n[0..L), with mu chosen
// as n' * (t[0] + xi * y[0]) so that t[0] becomes 0. The carry goes into t[L] and upward
// within limit words from t[L]. ly >= 1 and ly <= L.
static inline void BnWords_MontRow(uint64_t* t, uint64_t xi, const uint64_t* y, int32_t ly,
                                   const uint64_t* n, int32_t L, uint64_t nPrime,
                                   int32_t limit) {
  BnDoubleWord p = (BnDoubleWord)xi * y[0] + t[0];
  uint64_t low = (uint64_t)p;
  uint64_t c1 = (uint64_t)(p >> 64);
  uint64_t mu = low * nPrime;
  BnDoubleWord q = (BnDoubleWord)mu * n[0] + low;
  uint64_t c2 = (uint64_t)(q >> 64);
  t[0] = (uint64_t)q;
  int32_t j = 1;
  for (; j < ly; j++) {
    p = (BnDoubleWord)xi * y[j] + t[j] + c1;
    c1 = (uint64_t)(p >> 64);
    q = (BnDoubleWord)mu * n[j] + (uint64_t)p + c2;
    c2 = (uint64_t)(q >> 64);
    t[j] = (uint64_t)q;
  }
  for (; j < L; j++) {
    p = (BnDoubleWord)t[j] + c1;
    c1 = (uint64_t)(p >> 64);
    q = (BnDoubleWord)mu * n[j] + (uint64_t)p + c2;
    c2 = (uint64_t)(q >> 64);
    t[j] = (uint64_t)q;
  }
  BnDoubleWord top = (BnDoubleWord)c1 + c2 + t[L];
  t[L] = (uint64_t)top;
  BnWords_AddCarry(t + L + 1, (uint64_t)(top >> 64), limit - 1);
}
