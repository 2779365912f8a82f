// Montgomery arithmetic: the factor n', multiplication with interleaved reduction, squaring,
// reduction out of Montgomery form and conversion into it.
#include "toolkit/bn_words.h"
#include "toolkit/mont.h"

namespace {

// Sizes t for a product over a modulus of L words and clears words 0 to 2L + 2. 0 or 256.
int PrepareProduct(int32_t L, BigNum* t) {
  if (t->capacity <= 2 * L + 2) {
    int rc = Bn_Reserve(2 * L + 3, t);
    if (rc != BN_OK) return rc;
  }
  Mem_Set(t->words, 0, (uint32_t)(2 * L + 3) * 8u);
  t->length = 1;
  return BN_OK;
}

// Reduction rows i from first to L - 1: each adds mu * n at word i so that word i becomes 0.
void ReduceRows(int32_t first, const BigNum* n, uint64_t nPrime, BigNum* t) {
  int32_t L = n->length;
  uint64_t* tw = t->words;
  for (int32_t i = first; i < L; i++) {
    uint64_t mu = nPrime * tw[i];
    uint64_t carry = BnWords_MulAdd(tw + i, n->words, L, mu);
    BnWords_AddCarry(tw + i + L, carry, t->capacity - i - L);
  }
}

// Divides the reduced t by R (drops its L low words) and trims it.
void DropLowWords(int32_t L, BigNum* t) {
  t->length = 2 * L + 1;
  Bn_ShiftRightWords(L, t);
  Bn_Trim(L, t);
}

}  // namespace

int Bn_MontgomeryFactor(const BigNum* n, uint64_t* nPrime) {
  uint64_t x0 = n->words[0];
  if ((x0 & 1) == 0) return BN_ERR_ZERO_DIVISOR;
  uint64_t b = (x0 & 3) == 3 ? 3 : 1;  // x0's inverse modulo 4
  for (int k = 2; k < 64; k++) {
    if (((x0 * b) >> k) & 1) b += (uint64_t)1 << k;
  }
  *nPrime = (uint64_t)0 - b;
  return BN_OK;
}

int Bn_MontMultiply(const BigNum* x, const BigNum* y, const BigNum* n, uint64_t nPrime,
                    BigNum* t) {
  int32_t L = n->length;
  int rc = PrepareProduct(L, t);
  if (rc != BN_OK) return rc;
  uint64_t* tw = t->words;
  for (int32_t i = 0; i < x->length; i++) {
    BnWords_MontRow(tw + i, x->words[i], y->words, y->length, n->words, L, nPrime,
                    t->capacity - i - L);
  }
  ReduceRows(x->length, n, nPrime, t);
  DropLowWords(L, t);
  if (Bn_Compare(t, n) >= 0) return Bn_SubInPlace(n, t);
  return BN_OK;
}

int Bn_MontSquare(const BigNum* x, const BigNum* n, uint64_t nPrime, BigNum* t) {
  int32_t L = n->length;
  int rc = PrepareProduct(L, t);
  if (rc != BN_OK) return rc;
  int32_t lx = x->length;
  uint64_t* tw = t->words;
  for (int32_t i = 0; i + 1 < lx; i++) {
    // Row i ends at word i + lx, which no earlier row has reached: the carry lands there.
    tw[i + lx] = BnWords_MulAdd(tw + 2 * i + 1, x->words + i + 1, lx - 1 - i, x->words[i]);
  }
  Bn_Trim(2 * L, t);
  rc = Bn_ShiftLeftBits(1, t);
  if (rc != BN_OK) return rc;
  Bn_AddSquaresDiagonal(x, t);
  ReduceRows(0, n, nPrime, t);
  DropLowWords(L, t);
  int order = Bn_Compare(t, n);
  if (order > 0) return Bn_SubInPlace(n, t);
  if (order == 0) {
    t->words[0] = 0;
    t->length = 1;
  }
  return BN_OK;
}

int Bn_MontReduce(const BigNum* x, const BigNum* n, uint64_t nPrime, BigNum* t) {
  BigNum one;
  Bn_Init(&one);
  int rc = Bn_Reserve(1, &one);
  if (rc == BN_OK) {
    one.words[0] = 1;
    one.length = 1;
    rc = Bn_MontMultiply(x, &one, n, nPrime, t);
  }
  Bn_Free(&one);
  return rc;
}

int Bn_ToMontgomery(const BigNum* x, const BigNum* n, BigNum* out) {
  if (Bn_Compare(x, n) >= 0) return BN_ERR_NOT_BELOW;
  int32_t L = n->length;
  BigNum shifted;
  Bn_Init(&shifted);
  int rc = Bn_Reserve(2 * L + 1, &shifted);
  if (rc == BN_OK) rc = Bn_Copy(x, &shifted);
  if (rc == BN_OK) rc = Bn_ShiftLeftWords(L, &shifted);
  if (rc == BN_OK) rc = Bn_Mod(&shifted, n, out);
  Bn_Free(&shifted);
  return rc;
}
