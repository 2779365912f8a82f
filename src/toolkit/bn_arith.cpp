// Big numbers: subtraction in place, word multiply-add, diagonal squares and multiplication.
#include "toolkit/bn.h"
#include "toolkit/bn_words.h"

int Bn_SubInPlace(const BigNum* a, BigNum* b) {
  if (b->length < a->length) return BN_ERR_NEGATIVE;
  uint64_t borrow = 0;
  int32_t i = 0;
  for (; i < a->length; i++) {
    uint64_t bi = b->words[i];
    uint64_t ai = a->words[i];
    uint64_t diff = bi - ai - borrow;
    borrow = (bi < ai || (bi == ai && borrow != 0)) ? 1 : 0;
    b->words[i] = diff;
  }
  for (; borrow != 0 && i < b->length; i++) {
    borrow = b->words[i] == 0 ? 1 : 0;
    b->words[i]--;
  }
  if (borrow != 0) return BN_ERR_NEGATIVE;
  return Bn_Trim(b->length - 1, b);
}

void Bn_MulAddWord(uint64_t w, const BigNum* source, int32_t sourceIndex, int32_t count,
                   BigNum* destination, int32_t destinationIndex) {
  if (count <= 0) return;
  uint64_t* d = destination->words + destinationIndex;
  uint64_t carry = BnWords_MulAdd(d, source->words + sourceIndex, count, w);
  BnWords_AddCarry(d + count, carry, destination->capacity - destinationIndex - count);
}

void Bn_AddSquaresDiagonal(const BigNum* x, BigNum* destination) {
  uint64_t* d = destination->words;
  uint64_t carry = 0;  // 0 or 1: the pair below wrapped
  for (int32_t i = 0; i < x->length; i++) {
    BnDoubleWord square = (BnDoubleWord)x->words[i] * x->words[i];
    BnDoubleWord low = (BnDoubleWord)d[2 * i] + (uint64_t)square + carry;
    d[2 * i] = (uint64_t)low;
    BnDoubleWord high = (BnDoubleWord)d[2 * i + 1] + (uint64_t)(square >> 64) +
                        (uint64_t)(low >> 64);
    d[2 * i + 1] = (uint64_t)high;
    carry = (uint64_t)(high >> 64);
  }
  int32_t at = 2 * x->length;
  BnWords_AddCarry(d + at, carry, destination->capacity - at);
}

int Bn_Multiply(const BigNum* a, const BigNum* b, BigNum* r) {
  int32_t s = a->length + b->length;
  if (r->capacity < s) {
    int rc = Bn_Reserve(s, r);
    if (rc != BN_OK) return rc;
  }
  Mem_Set(r->words, 0, (uint32_t)s * 8u);
  for (int32_t j = 0; j < b->length; j++) {
    // Row j ends at word j + a's length, which the clear above covers; nothing travels past.
    r->words[j + a->length] =
        BnWords_MulAdd(r->words + j, a->words, a->length, b->words[j]);
  }
  r->length = s;
  return Bn_Trim(s - 1, r);
}
