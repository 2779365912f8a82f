// Fuzz target: big-number arithmetic on fuzzer-chosen operands, each result compared with
// OpenSSL's BN. Input: one byte choosing the operation, one or two bytes splitting the rest
// into operands (big-endian byte strings).
#include <openssl/bn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/mont.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A toolkit number that frees itself.
struct Num {
  BigNum n;
  // Starts empty.
  Num() { Bn_Init(&n); }
  // Clears and frees the block.
  ~Num() { Bn_Free(&n); }
};

// An OpenSSL number that frees itself.
struct Ossl {
  BIGNUM* b = BN_new();
  // Frees the number.
  ~Ossl() { BN_free(b); }
};

// Stops the run when a check fails.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Loads bytes into both representations.
void Load(const Bytes& bytes, Num* x, Ossl* y) {
  Check(Bn_FromBytes(bytes.data(), (uint32_t)bytes.size(), &x->n) == 0);
  BN_bin2bn(bytes.data(), (int)bytes.size(), y->b);
}

// Aborts unless the toolkit number is trimmed and equal to the OpenSSL number.
void Same(const BigNum* x, const BIGNUM* y) {
  Check(x->length >= 1 && (x->length == 1 || x->words[x->length - 1] != 0));
  Bytes mine(8u * (uint32_t)x->length);
  uint32_t len = 0;
  Check(Bn_ToBytes(x, (uint32_t)mine.size(), &len, mine.data()) == 0);
  mine.resize(len);
  Bytes theirs(BN_num_bytes(y));
  BN_bn2bin(y, theirs.data());
  if (theirs.empty()) theirs.push_back(0);
  Check(mine == theirs);
}

// Splits data at the fraction given by one byte (out of 255) of the rest.
void Split(const uint8_t* data, size_t size, uint8_t fraction, size_t cap, Bytes* a, Bytes* b) {
  size_t at = size * fraction / 255;
  a->assign(data, data + (at < cap ? at : cap));
  size_t rest = size - at;
  b->assign(data + at, data + at + (rest < cap ? rest : cap));
}

}  // namespace

// One fuzz input: an operation byte, a split byte and the operands; aborts on a mismatch with
// OpenSSL. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t op = data[0] % 8;
  Bytes a, b;
  Split(data + 2, size - 2, data[1], 512, &a, &b);
  BN_CTX* ctx = BN_CTX_new();
  Num x, y, r;
  Ossl ox, oy, want;
  Load(a, &x, &ox);
  Load(b, &y, &oy);
  switch (op) {
    case 0: {  // compare
      Check(Bn_Compare(&x.n, &y.n) == BN_cmp(ox.b, oy.b));
      break;
    }
    case 1: {  // subtraction, larger minus smaller, and the refusal the other way
      bool swap = BN_cmp(ox.b, oy.b) < 0;
      Num& big = swap ? y : x;
      Num& small = swap ? x : y;
      BN_sub(want.b, swap ? oy.b : ox.b, swap ? ox.b : oy.b);
      if (!BN_is_zero(want.b)) {
        Num copy;
        Check(Bn_Copy(&big.n, &copy.n) == 0);
        Check(Bn_SubInPlace(&copy.n, &small.n) == BN_ERR_NEGATIVE);
        Load(swap ? a : b, &small, swap ? &ox : &oy);
      }
      Check(Bn_SubInPlace(&small.n, &big.n) == 0);
      Same(&big.n, want.b);
      break;
    }
    case 2: {  // multiplication
      Check(Bn_Multiply(&x.n, &y.n, &r.n) == 0);
      BN_mul(want.b, ox.b, oy.b, ctx);
      Same(&r.n, want.b);
      break;
    }
    case 3: {  // remainder; the operands keep their values
      int rc = Bn_Mod(&x.n, &y.n, &r.n);
      if (BN_is_zero(oy.b)) {
        Check(rc == BN_ERR_ZERO_DIVISOR || BN_is_zero(ox.b));
        break;
      }
      Check(rc == 0);
      BN_mod(want.b, ox.b, oy.b, ctx);
      Same(&r.n, want.b);
      Same(&x.n, ox.b);
      Same(&y.n, oy.b);
      break;
    }
    case 4: {  // shifts by the first byte of b
      int n = b.empty() ? 0 : b[0] * 3;
      Num left, right;
      Check(Bn_Copy(&x.n, &left.n) == 0);
      Check(Bn_Copy(&x.n, &right.n) == 0);
      Check(Bn_ShiftLeftBits(n, &left.n) == 0);
      Check(Bn_ShiftRightBits(n, &right.n) == 0);
      BN_lshift(want.b, ox.b, n);
      Same(&left.n, want.b);
      BN_rshift(want.b, ox.b, n);
      Same(&right.n, want.b);
      break;
    }
    default: {  // modular exponentiation and Montgomery products: a third operand splits b
      if (b.empty()) break;
      Bytes e, m;
      Split(b.data() + 1, b.size() - 1, b[0], 256, &e, &m);
      if (e.size() > 64 && op != 7) e.resize(64);
      Num bm, be;
      Ossl om, oe;
      Load(m, &bm, &om);
      Load(e, &be, &oe);
      if (!BN_is_odd(om.b) || BN_is_one(om.b)) {
        if (BN_is_zero(om.b) && !BN_is_zero(ox.b)) {
          Num g;
          Check(Bn_Mod(&x.n, &bm.n, &g.n) == BN_ERR_ZERO_DIVISOR);
        }
        break;
      }
      Num g;
      Ossl og;
      Check(Bn_Mod(&x.n, &bm.n, &g.n) == 0);
      BN_mod(og.b, ox.b, om.b, ctx);
      Same(&g.n, og.b);
      if (op == 5) {
        uint64_t np = 0;
        Check(Bn_MontgomeryFactor(&bm.n, &np) == 0);
        Num t, s;
        Check(Bn_MontSquare(&g.n, &bm.n, np, &s.n) == 0);
        BN_MONT_CTX* mont = BN_MONT_CTX_new();
        BN_MONT_CTX_set(mont, om.b, ctx);
        BN_mod_mul_montgomery(want.b, og.b, og.b, mont, ctx);
        Same(&s.n, want.b);
        if (BN_cmp(oy.b, om.b) < 0) {  // products need both factors below n
          Check(Bn_MontMultiply(&g.n, &y.n, &bm.n, np, &t.n) == 0);
          BN_mod_mul_montgomery(want.b, og.b, oy.b, mont, ctx);
          Same(&t.n, want.b);
        }
        BN_MONT_CTX_free(mont);
        break;
      }
      Check(Bn_ModExp(&g.n, &be.n, &bm.n, &r.n, nullptr) == 0);
      BN_mod_exp(want.b, og.b, oe.b, om.b, ctx);
      Same(&r.n, want.b);
      Same(&bm.n, om.b);
      break;
    }
  }
  BN_CTX_free(ctx);
  return 0;
}
