// Big numbers: the remainder of a normalised schoolbook division with 64-bit words, whose
// quotient words are estimated by a two-step division with 32-bit digits.
#include "toolkit/bn.h"
#include "toolkit/bn_words.h"

namespace {

// Clears and frees every number of the list on the way out of a division step.
struct BnTemporaries {
  BigNum* numbers[4];
  int count;
  // Frees the numbers.
  ~BnTemporaries() {
    for (int i = 0; i < count; i++) Bn_Free(numbers[i]);
  }
};

// destination = the top count words of source (fewer when source is shorter). 0 or 256.
int CopyTopWords(const BigNum* source, int32_t count, BigNum* destination) {
  int32_t take = source->length < count ? source->length : count;
  int rc = Bn_Reserve(take, destination);
  if (rc != BN_OK) return rc;
  Mem_Copy(destination->words, source->words + (source->length - take), (uint32_t)take * 8u);
  destination->length = take;
  return BN_OK;
}

}  // namespace

void Bn_DivStep(uint64_t d, uint64_t hi, uint64_t lo, uint64_t* q, uint64_t* rem) {
  BnDoubleWord partial = ((BnDoubleWord)hi << 32) | (lo >> 32);
  uint64_t estimate = hi / (d >> 32);
  BnDoubleWord product = (BnDoubleWord)estimate * d;
  while (product > partial) {
    estimate--;
    product -= d;
  }
  *q = estimate;
  *rem = (uint64_t)(partial - product);
}

void Bn_Div128By64(uint64_t d, uint64_t hi, uint64_t lo, uint64_t* q, uint64_t* rem) {
  if (hi >= d) {
    *q = ~(uint64_t)0;
    *rem = 0;
    return;
  }
  uint64_t q1 = 0, r1 = 0, q0 = 0, r0 = 0;
  Bn_DivStep(d, hi, lo, &q1, &r1);
  Bn_DivStep(d, r1, lo << 32, &q0, &r0);
  *q = (q1 << 32) + q0;
  *rem = r0;
}

int Bn_EstimateQuotientWord(const BigNum* r, const BigNum* m, BigNum* q, BigNum* product) {
  if (m->length >= r->length) {
    int rc = q->capacity == 0 ? Bn_Reserve(2, q) : BN_OK;
    if (rc == BN_OK && product->capacity == 0) rc = Bn_Reserve(2, product);
    if (rc != BN_OK) return rc;
    q->words[0] = 0;
    q->length = 1;
    product->words[0] = 0;
    product->length = 1;
    return BN_OK;
  }
  BigNum rTop, mTop;
  Bn_Init(&rTop);
  Bn_Init(&mTop);
  BnTemporaries temporaries{{&rTop, &mTop}, 2};
  int rc = CopyTopWords(r, 3, &rTop);
  if (rc == BN_OK) rc = CopyTopWords(m, 2, &mTop);
  if (rc != BN_OK) return rc;
  uint64_t estimate = 0, remainder = 0;
  Bn_Div128By64(mTop.words[mTop.length - 1], rTop.words[rTop.length - 1],
                rTop.words[rTop.length - 2], &estimate, &remainder);
  q->words[0] = estimate;
  q->length = 1;
  return Bn_Multiply(q, m, product);
}

int Bn_Mod(const BigNum* x, const BigNum* m, BigNum* r) {
  if (Bn_Compare(x, m) < 0) return Bn_Copy(x, r);
  int32_t shift = 0;
  Bn_LeadingZeroBits(m, &shift);
  if (shift == 64) return BN_ERR_ZERO_DIVISOR;

  BigNum xn, mn, quotient, product;
  Bn_Init(&xn);
  Bn_Init(&mn);
  Bn_Init(&quotient);
  Bn_Init(&product);
  BnTemporaries temporaries{{&xn, &mn, &quotient, &product}, 4};
  int rc = Bn_Reserve(m->length + 1, &mn);
  if (rc == BN_OK) rc = Bn_Copy(m, &mn);
  if (rc == BN_OK) rc = Bn_ShiftLeftBits(shift, &mn);
  if (rc == BN_OK) rc = Bn_Reserve(x->length + 1, &xn);
  if (rc == BN_OK) rc = Bn_Copy(x, &xn);
  if (rc == BN_OK) rc = Bn_ShiftLeftBits(shift, &xn);
  if (rc == BN_OK) rc = Bn_Copy(&xn, r);
  if (rc != BN_OK) return rc;

  int32_t lx = xn.length;
  int32_t lm = mn.length;
  if (lx > lm) {
    Bn_ShiftRightWords(lx - lm, r);
  } else {
    rc = Bn_SubInPlace(&mn, r);
    if (rc != BN_OK) return rc;
  }
  rc = Bn_Reserve(lx, &product);
  if (rc == BN_OK) rc = Bn_Reserve(2, &quotient);
  if (rc != BN_OK) return rc;

  for (int32_t j = lx - lm - 1; j >= 0; j--) {
    if (Bn_Compare(r, &mn) >= 0) {
      rc = Bn_SubInPlace(&mn, r);
      if (rc != BN_OK) return rc;
    }
    rc = Bn_PushLowWord(xn.words[j], r);
    if (rc != BN_OK) return rc;
    if (r->length > lm) {
      rc = Bn_EstimateQuotientWord(r, &mn, &quotient, &product);
      if (rc != BN_OK) return rc;
      while (Bn_Compare(&product, r) > 0) {
        rc = Bn_SubInPlace(&mn, &product);
        if (rc != BN_OK) return rc;
      }
      rc = Bn_SubInPlace(&product, r);
      if (rc != BN_OK) return rc;
    }
  }
  Bn_ShiftRightBits(shift, r);
  if (Bn_Compare(r, m) >= 0) return Bn_SubInPlace(m, r);
  return BN_OK;
}
