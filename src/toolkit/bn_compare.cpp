// Big numbers: comparison, bit length, leading zero bits and trimming.
#include "toolkit/bn.h"

int Bn_Compare(const BigNum* a, const BigNum* b) {
  if (a->length != b->length) return a->length > b->length ? 1 : -1;
  for (int32_t i = a->length - 1; i >= 0; i--) {
    if (a->words[i] != b->words[i]) return a->words[i] > b->words[i] ? 1 : -1;
  }
  return 0;
}

int32_t Bn_BitLength(const BigNum* x) {
  if (x->words == nullptr || x->length < 1) return 0;
  uint64_t top = x->words[x->length - 1];
  int32_t topBits = top == 0 ? 1 : 64 - __builtin_clzll(top);
  return 64 * (x->length - 1) + topBits;
}

int Bn_LeadingZeroBits(const BigNum* x, int32_t* out) {
  uint64_t top = x->length >= 1 ? x->words[x->length - 1] : 0;
  *out = top == 0 ? 64 : __builtin_clzll(top);
  return BN_OK;
}

int Bn_Trim(int32_t i, BigNum* x) {
  int32_t j = i;
  while (j > 0 && x->words[j] == 0) j--;
  x->length = j + 1 > 1 ? j + 1 : 1;
  return BN_OK;
}
