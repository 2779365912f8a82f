// Modular exponentiation: the exponent's windows and the window table of Montgomery powers,
// filled on demand.
#include "toolkit/mont.h"

uint64_t Bn_FloorPowerOfTwo(uint64_t x) {
  if (x == 0) return 0;
  // The zero case has to return earlier because __builtin_clzll is undefined for 0. For x = 6
  // there are 61 leading zeros, so the result is 1 << 2 = 4.
  return (uint64_t)1 << (63 - __builtin_clzll(x));
}

// Bits count from 0 at the low end: for word 52 (binary 110100), top 5 and count 3, the shift is 3
// and the result is 6. A count of 64 skips the mask, since shifting by 64 is undefined.
uint64_t Bn_GetBitField(uint64_t word, uint32_t top, uint32_t count) {
  if (count == 0) return 0;
  uint64_t field = word >> (top - count + 1);
  return count >= 64 ? field : field & (((uint64_t)1 << count) - 1);
}

// The index must be at least 0 on entry; it becomes -1 once the last window is taken. The final
// window is narrower when fewer than w bits remain, and Bn_ModExp computes the same width to know
// how often to square.
uint64_t Bn_NextWindow(const BigNum* e, int32_t* bitIndex, int32_t w) {
  int32_t i = *bitIndex;
  int32_t s = w < i + 1 ? w : i + 1;
  *bitIndex = i - s;
  int32_t p = i % 64;
  uint64_t word = e->words[i / 64];
  if (p >= s - 1) return Bn_GetBitField(word, (uint32_t)p, (uint32_t)s);
  // The window reaches into the word below: bits p..0 here, the rest from its top.
  int32_t below = s - 1 - p;
  // With i = 65 and w = 4, p is 1 and below is 2: bits 1 and 0 of word 1 move up two places, and
  // the top two bits of word 0 fill the gap.
  uint64_t high = Bn_GetBitField(word, (uint32_t)p, (uint32_t)(p + 1)) << below;
  return high | (e->words[i / 64 - 1] >> (64 - below));
}

int32_t Bn_WindowWidth(int32_t bits) {
  if (bits >= 64) return 4;
  if (bits >= 16) return 3;
  if (bits >= 4) return 2;
  return 1;
}

int Bn_WindowTableInit(int32_t w, const BigNum* n, uint64_t nPrime, const BigNum* g,
                       int32_t** flags, BigNum** entries, const CancelCheck* cancel) {
  if (*flags != nullptr || *entries != nullptr) return BN_ERR_NOT_TRIMMED;
  uint32_t c = 1u << w;
  *flags = static_cast<int32_t*>(Mem_Alloc(c * sizeof(int32_t)));
  if (*flags == nullptr) return BN_ERR_NO_MEMORY;
  Mem_Set(*flags, 0, c * sizeof(int32_t));
  *entries = static_cast<BigNum*>(Mem_Alloc(c * sizeof(BigNum)));
  if (*entries == nullptr) return BN_ERR_NO_MEMORY;
  int32_t* f = *flags;
  BigNum* table = *entries;
  // Every record is initialised before the next step that can fail, because Bn_FreeWindowTable
  // frees all of them. Error returns here leave the table to the caller, who releases it that way.
  for (uint32_t v = 0; v < c; v++) Bn_Init(&table[v]);

  BigNum one;
  Bn_Init(&one);
  int rc = Bn_Reserve(1, &one);
  if (rc == BN_OK) {
    one.words[0] = 1;
    one.length = 1;
    // Entry 0 is 1 in Montgomery form, so multiplying by it leaves a value unchanged;
    // Bn_WindowFill relies on this form too.
    rc = Bn_ToMontgomery(&one, n, &table[0]);
  }
  Bn_Free(&one);
  if (rc != BN_OK) return rc;
  f[0] = 1;
  rc = Bn_ToMontgomery(g, n, &table[1]);
  if (rc != BN_OK) return rc;
  f[1] = 1;
  if (CancelCheck_Poll(cancel) != 0) return BN_CANCELLED;
  for (int32_t k = 1; k < w; k++) {
    // Each power of two is the square of the one before: width 4 makes entries 2, 4 and 8, and
    // width 1 makes none.
    rc = Bn_MontSquare(&table[1u << (k - 1)], n, nPrime, &table[1u << k]);
    if (rc != BN_OK) return rc;
    f[1u << k] = 1;
  }
  return BN_OK;
}

// For v = 15 with only 0, 1, 2, 4 and 8 present, no pair sums to 15 or to the remaining 7, so 8
// and then 4 are peeled off and entry 12 is built. The remaining 3 is 1 + 2, so entry 3 is built,
// and entry 15 is 3 times 12. Entries 3 and 12 stay for later windows.
int Bn_WindowFill(const BigNum* n, uint64_t nPrime, uint64_t v, int32_t* flags,
                  BigNum* entries) {
  flags[v] = 1;
  uint64_t d = v;
  uint64_t acc = 0;
  for (;;) {
    for (uint64_t i = 1; i <= d / 2; i++) {
      if (flags[i] == 0 || flags[d - i] == 0) continue;
      flags[d] = 1;
      if (d == v) return Bn_MontMultiply(&entries[i], &entries[d - i], n, nPrime, &entries[v]);
      int rc = Bn_MontMultiply(&entries[i], &entries[d - i], n, nPrime, &entries[d]);
      if (rc != BN_OK) return rc;
      return Bn_MontMultiply(&entries[d], &entries[acc], n, nPrime, &entries[v]);
    }
    uint64_t c = Bn_FloorPowerOfTwo(d);
    if (c == 0) return BN_ERR_NOT_TRIMMED;  // unreachable: 1 and the powers of two are present
    // On the first pass acc is 0, so the partial sum would be the power of two itself, which is
    // already in the table.
    if (d != v && flags[acc + c] == 0) {
      flags[acc + c] = 1;
      int rc = Bn_MontMultiply(&entries[c], &entries[acc], n, nPrime, &entries[acc + c]);
      if (rc != BN_OK) return rc;
    }
    acc += c;
    d -= c;
  }
}

// The width must be the one the table was made with, as it gives the number of records to free.
// Null pointers are accepted, so a table whose set-up stopped halfway can be released too.
void Bn_FreeWindowTable(int32_t w, int32_t** flags, BigNum** entries) {
  uint32_t c = 1u << w;
  if (*flags != nullptr) {
    Mem_Clear(*flags, c * sizeof(int32_t));
    Mem_Free(*flags);
    *flags = nullptr;
  }
  if (*entries != nullptr) {
    for (uint32_t v = 0; v < c; v++) Bn_Free(&(*entries)[v]);
    Mem_Clear(*entries, c * sizeof(BigNum));
    Mem_Free(*entries);
    *entries = nullptr;
  }
}
