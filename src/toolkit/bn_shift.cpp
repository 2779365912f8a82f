// Big numbers: word and bit shifts, and pushing a new lowest word.
#include "toolkit/bn.h"

// Shifts big numbers in place, lowest word first, and pushes a new word in at the bottom. The bit
// shifts hand whole multiples of 64 to the word shifts, then carry the remaining 1 to 63 bits
// between neighbouring words. Shift counts of zero or less change nothing.
int Bn_ShiftLeftWords(int32_t n, BigNum* x) {
  if (n <= 0) return BN_OK;
  int32_t l = x->length;
  // Checked before the sum, so l + n cannot overflow and (newLength + 1) * 8 stays within
  // INT32_MAX.
  if (n > INT32_MAX / 8 - l - 1) return BN_ERR_NO_MEMORY;
  int32_t newLength = l + n;
  if (newLength <= x->capacity) {
    Mem_Move(x->words + n, x->words, (uint32_t)l * 8u);
    Mem_Set(x->words, 0, (uint32_t)n * 8u);
    return Bn_Trim(newLength - 1, x);
  }
  BigNum temporary;
  Bn_Init(&temporary);
  int rc = Bn_Copy(x, &temporary);
  if (rc == BN_OK) rc = Bn_Reserve(newLength + 1, x);
  if (rc == BN_OK) {
    Mem_Set(x->words, 0, (uint32_t)n * 8u);
    Mem_Copy(x->words + n, temporary.words, (uint32_t)l * 8u);
    Bn_Trim(newLength - 1, x);
  }
  Bn_Free(&temporary);
  return rc;
}

int Bn_ShiftRightWords(int32_t n, BigNum* x) {
  if (n <= 0) return BN_OK;
  if (x->length - n >= 1) {
    Mem_Move(x->words, x->words + n, (uint32_t)(x->length - n) * 8u);
    x->length -= n;
  } else {
    x->words[0] = 0;
    x->length = 1;
  }
  return BN_OK;
}

int Bn_ShiftLeftBits(int32_t n, BigNum* x) {
  if (n <= 0) return BN_OK;
  if (n >= 64) {
    int rc = Bn_ShiftLeftWords(n / 64, x);
    if (rc != BN_OK) return rc;
    n %= 64;
    // With n = 0 the shift by 64 - n below would be undefined; a count of 70 goes on with n = 6.
    if (n == 0) return BN_OK;
  }
  int32_t l = x->length;
  uint64_t spill = x->words[l - 1] >> (64 - n);
  if (spill != 0) {
    if (l >= x->capacity) {
      int rc = Bn_Grow(l + 2, x);
      if (rc != BN_OK) return rc;
    }
    x->words[l] = spill;
    x->length = l + 1;
  }
  // Runs from the top down, because each word takes bits from the still unshifted word below it.
  for (int32_t i = l - 1; i > 0; i--) {
    x->words[i] = (x->words[i] << n) | (x->words[i - 1] >> (64 - n));
  }
  x->words[0] <<= n;
  return BN_OK;
}

int Bn_ShiftRightBits(int32_t n, BigNum* x) {
  if (n <= 0) return BN_OK;
  if (n >= 64) {
    Bn_ShiftRightWords(n / 64, x);
    n %= 64;
    if (n == 0) return BN_OK;
  }
  int32_t l = x->length;
  for (int32_t i = 0; i < l - 1; i++) {
    x->words[i] = (x->words[i] >> n) | (x->words[i + 1] << (64 - n));
  }
  x->words[l - 1] >>= n;
  // One word at most drops off: when a nonzero top word empties, its bits have moved into the word
  // below.
  if (x->words[l - 1] == 0 && l > 1) x->length = l - 1;
  return BN_OK;
}

int Bn_PushLowWord(uint64_t w, BigNum* x) {
  // Zero is overwritten, since moving it up would leave a zero top word; {5} with w = 7 becomes
  // {7, 5}.
  if (x->words[x->length - 1] == 0) {
    x->words[0] = w;
    x->length = 1;
    return BN_OK;
  }
  if (x->length >= x->capacity) {
    int rc = Bn_Grow(x->length + 2, x);
    if (rc != BN_OK) return rc;
  }
  Mem_Move(x->words + 1, x->words, (uint32_t)x->length * 8u);
  x->words[0] = w;
  x->length++;
  return BN_OK;
}
