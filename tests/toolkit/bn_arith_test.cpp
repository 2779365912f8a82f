// Big-number arithmetic against OpenSSL's BN: conversions, comparison, shifts, subtraction,
// multiplication and the remainder, on random and edge values; and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bn_oracle.h"
#include "support/failing_alloc.h"
#include "toolkit/bn.h"

namespace {

using namespace bn_test;

// Edge values and random values of many sizes: 0, 1, 2^64 - 1, 2^64, one word and 32 words,
// top word 1 and top word >= 2^63.
std::vector<Ossl> Operands(std::mt19937_64& rng) {
  // The list comes to 123 operands: 8 fixed ones, 15 sizes in 5 shapes, and 40 random ones. A test
  // that paired them all would run 15129 pairs, so most pair loops step through them with strides.
  std::vector<Ossl> v;
  for (const char* hex : {"0", "1", "2", "FFFFFFFFFFFFFFFF", "10000000000000000",
                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "8000000000000000",
                          "80000000000000000000000000000001"}) {
    v.push_back(OsslFromHex(hex));
  }
  // Sizes sit on both sides of word boundaries, where the word count and the top word change: 64
  // bits fill one word, 65 need a second. For kTopWordOne, Make looks only at the word count, so
  // 127 gives a 65-bit number and 63 gives 1.
  for (int bits : {1, 7, 63, 64, 65, 127, 128, 129, 191, 256, 1000, 1024, 2047, 2048, 2049}) {
    for (Shape s : {Shape::kRandom, Shape::kAllOnes, Shape::kPowerOfTwo, Shape::kTopWordOne,
                    Shape::kSparse}) {
      v.push_back(Make(rng, bits, s));
    }
  }
  for (int i = 0; i < 40; i++) v.push_back(Make(rng, 1 + (int)(rng() % 2100), Shape::kRandom));
  return v;
}

TEST(BnBytes, FromBytesEdges) {
  Num x;
  ASSERT_EQ(Bn_FromBytes(nullptr, 0, &x), 0);  // empty: zero in a word of its own
  EXPECT_EQ(x.n.length, 1);
  EXPECT_GE(x.n.capacity, 1);
  EXPECT_EQ(x.n.words[0], 0u);

  const uint8_t zeros[12] = {};
  Num z;
  // Twelve bytes would span two words by count, but a value of zero must still come out with
  // length 1.
  ASSERT_EQ(Bn_FromBytes(zeros, sizeof(zeros), &z), 0);
  EXPECT_EQ(z.n.length, 1);
  EXPECT_EQ(z.n.words[0], 0u);

  const uint8_t nine[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  Num y;
  // The ninth byte from the right spills into a second word: the value is 2^64, so words[1] is 1
  // and words[0] is 0. Words are stored lowest first.
  ASSERT_EQ(Bn_FromBytes(nine, sizeof(nine), &y), 0);
  ASSERT_EQ(y.n.length, 2);
  EXPECT_EQ(y.n.words[1], 1u);
  EXPECT_EQ(y.n.words[0], 0u);

  const uint8_t padded[11] = {0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
  Num p;
  // Leading zero bytes do not count towards the length: 11 bytes minus 3 zeros leave 8, which is
  // exactly one word.
  ASSERT_EQ(Bn_FromBytes(padded, sizeof(padded), &p), 0);
  EXPECT_EQ(p.n.length, 1);
  EXPECT_EQ(p.n.words[0], 0x123456789abcdef0u);

  // Lengths beyond any block are refused before a word is written or a byte read, also those
  // whose word count would wrap in 32 bits.
  for (uint32_t huge : {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFF8u, 0x7FFFFFF8u + 1u}) {
    SCOPED_TRACE(huge);
    Num h;
    // The buffer holds nine bytes, so the length has to be refused before any read. Rounding up to
    // words as (length + 7) / 8 in 32 bits would turn 0xFFFFFFF9 into 0 words.
    EXPECT_EQ(Bn_FromBytes(nine, huge, &h), BN_ERR_NO_MEMORY);
    EXPECT_EQ(h.n.words, nullptr);
  }
}

TEST(BnBytes, ToBytesEdges) {
  Num zero;
  ASSERT_EQ(Bn_FromBytes(nullptr, 0, &zero), 0);
  uint8_t out[8] = {0xAA, 0xAA};
  uint32_t len = 77;
  // With no room at all the call still reports the length it needs, replacing the 77 set above.
  EXPECT_EQ(Bn_ToBytes(&zero, 0, &len, out), BN_ERR_ROOM);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(out[0], 0xAA);  // nothing written
  EXPECT_EQ(Bn_ToBytes(&zero, 8, &len, out), 0);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(out[0], 0);

  // A top word of 0 above length 1 is not trimmed.
  Num bad;
  ASSERT_EQ(Bn_Reserve(2, &bad), 0);
  bad.n.words[0] = 5;
  bad.n.words[1] = 0;
  bad.n.length = 2;
  EXPECT_EQ(Bn_ToBytes(&bad, 8, &len, out), BN_ERR_NOT_TRIMMED);

  Num one;
  const uint8_t b1[] = {1};
  ASSERT_EQ(Bn_FromBytes(b1, 1, &one), 0);
  uint8_t fixed[6];
  // The arguments are the wanted length, then the room in the buffer. The value is padded on the
  // left to 4 bytes although 6 are free.
  EXPECT_EQ(Bn_ToBytesFixed(&one, 4, 6, &len, fixed), 0);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(Bytes(fixed, fixed + 4), (Bytes{0, 0, 0, 1}));
  // One code covers two misfits: here the length of 4 exceeds the room of 3, and below a five-byte
  // value does not go into 4 bytes.
  EXPECT_EQ(Bn_ToBytesFixed(&one, 4, 3, &len, fixed), BN_ERR_FIXED_LENGTH);
  const uint8_t five[] = {1, 2, 3, 4, 5};
  Num big;
  ASSERT_EQ(Bn_FromBytes(five, 5, &big), 0);
  EXPECT_EQ(Bn_ToBytesFixed(&big, 4, 8, &len, fixed), BN_ERR_FIXED_LENGTH);
  EXPECT_EQ(Bn_ToBytesFixed(&big, 5, 5, &len, fixed), 0);
  EXPECT_EQ(Bytes(fixed, fixed + 5), Bytes(five, five + 5));
  EXPECT_EQ(Bn_ToBytesFixed(&zero, 3, 3, &len, fixed), 0);
  EXPECT_EQ(Bytes(fixed, fixed + 3), (Bytes{0, 0, 0}));
}

TEST(BnBytes, RoundTripAndBitLength) {
  std::mt19937_64 rng(1);
  for (const Ossl& b : Operands(rng)) {
    Num x;
    Load(b.get(), &x);
    Bytes want = OsslBytes(b.get());
    // OpenSSL writes zero as no bytes, while Bn_ToBytes writes a single 0 byte.
    if (want.empty()) want = {0};
    // Three spare bytes make sure that the reported length, and not the size of the buffer,
    // decides how much was written.
    Bytes got(want.size() + 3, 0xCC);
    uint32_t len = 0;
    ASSERT_EQ(Bn_ToBytes(&x, (uint32_t)got.size(), &len, got.data()), 0);
    got.resize(len);
    EXPECT_EQ(got, want);
    // Zero held in one word counts as 1 bit here, where BN_num_bits gives 0.
    EXPECT_EQ(Bn_BitLength(&x), BN_is_zero(b.get()) ? 1 : BN_num_bits(b.get()));
    uint32_t n = (uint32_t)want.size() + 2;
    Bytes fixed(n);
    ASSERT_EQ(Bn_ToBytesFixed(&x, n, n, &len, fixed.data()), 0);
    EXPECT_EQ(len, n);
    Bytes padded(want.size() + 2, 0);
    std::copy(want.begin(), want.end(), padded.begin() + 2);
    EXPECT_EQ(fixed, padded);
  }
  // A number without a block has length 0 and gives 0 bits, unlike a zero that was loaded.
  Num empty;
  EXPECT_EQ(Bn_BitLength(&empty), 0);
  Num power;
  Load(OsslFromHex("10000000000000000").get(), &power);
  EXPECT_EQ(Bn_BitLength(&power), 65);
}

// BN_cmp returns exactly -1, 0 or 1, and Bn_Compare is held to the same three values. The strides
// 3 and 2 meet at every sixth operand, so equal pairs are compared too.
TEST(BnCompare, MatchesOpenSsl) {
  std::mt19937_64 rng(2);
  std::vector<Ossl> v = Operands(rng);
  for (size_t i = 0; i < v.size(); i += 3) {
    for (size_t j = 0; j < v.size(); j += 2) {
      Num a, b;
      Load(v[i].get(), &a);
      Load(v[j].get(), &b);
      EXPECT_EQ(Bn_Compare(&a, &b), BN_cmp(v[i].get(), v[j].get()));
    }
  }
}

TEST(BnShift, WordsAndBitsMatchOpenSsl) {
  std::mt19937_64 rng(3);
  for (const Ossl& b : Operands(rng)) {
    // The counts cover no shift, shifts within a word, whole words, and a word plus some bits: 200
    // is 3 words and 8 bits.
    for (int n : {0, 1, 5, 63, 64, 65, 127, 128, 200}) {
      Ossl left(BN_new()), right(BN_new());
      BN_lshift(left.get(), b.get(), n);
      BN_rshift(right.get(), b.get(), n);
      Num l, r;
      Load(b.get(), &l);
      Load(b.get(), &r);
      ASSERT_EQ(Bn_ShiftLeftBits(n, &l), 0);
      ASSERT_EQ(Bn_ShiftRightBits(n, &r), 0);
      // EXPECT_BN_EQ converts through ToOssl, which also checks that the result is trimmed, so a
      // right shift that leaves zero words on top fails here.
      EXPECT_BN_EQ(&l, left.get());
      EXPECT_BN_EQ(&r, right.get());
      // For 0, 64 and 128 the word shifts must agree with the bit shifts. The shifts work in
      // place, so they need freshly loaded copies.
      if (n % 64 == 0) {
        Num lw, rw;
        Load(b.get(), &lw);
        Load(b.get(), &rw);
        ASSERT_EQ(Bn_ShiftLeftWords(n / 64, &lw), 0);
        ASSERT_EQ(Bn_ShiftRightWords(n / 64, &rw), 0);
        EXPECT_BN_EQ(&lw, left.get());
        EXPECT_BN_EQ(&rw, right.get());
      }
    }
    // Pushing a low word: x * 2^64 + w.
    Num p;
    Load(b.get(), &p);
    ASSERT_EQ(Bn_PushLowWord(0x0123456789abcdefu, &p), 0);
    Ossl want(BN_new());
    BN_lshift(want.get(), b.get(), 64);
    BN_add_word(want.get(), 0x0123456789abcdefu);
    EXPECT_BN_EQ(&p, want.get());
  }
}

TEST(BnShift, Edges) {
  Num x;
  Load(OsslFromHex("123456789ABCDEF0123").get(), &x);
  // The value has 76 bits and so two words; shifting by two words drops all of it.
  ASSERT_EQ(Bn_ShiftRightWords(x.n.length, &x), 0);  // by the length or more: zero
  EXPECT_EQ(x.n.length, 1);
  EXPECT_EQ(x.n.words[0], 0u);
  ASSERT_EQ(Bn_ShiftLeftWords(3, &x), 0);  // zero stays zero, length 1
  EXPECT_EQ(x.n.length, 1);
  EXPECT_EQ(x.n.words[0], 0u);
  ASSERT_EQ(Bn_ShiftLeftBits(130, &x), 0);
  EXPECT_EQ(x.n.length, 1);
  EXPECT_EQ(x.n.words[0], 0u);
  ASSERT_EQ(Bn_PushLowWord(9, &x), 0);  // zero becomes the word itself
  EXPECT_EQ(x.n.length, 1);
  EXPECT_EQ(x.n.words[0], 9u);
  // Word shifts beyond any block are refused before the number is touched.
  for (int32_t n : {INT32_MAX, INT32_MAX / 8, INT32_MAX / 8 - 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Bn_ShiftLeftWords(n, &x), BN_ERR_NO_MEMORY);
    // The check on the length stops the test before words[0] is read, should the number have been
    // emptied. The value 9 must survive each refusal, since the next pass relies on it.
    ASSERT_EQ(x.n.length, 1);
    EXPECT_EQ(x.n.words[0], 9u);
  }
}

TEST(BnSub, MatchesOpenSslAndRefusesNegative) {
  std::mt19937_64 rng(4);
  std::vector<Ossl> v = Operands(rng);
  for (size_t i = 0; i < v.size(); i += 2) {
    for (size_t j = 1; j < v.size(); j += 3) {
      const BIGNUM* big = v[i].get();
      const BIGNUM* small = v[j].get();
      // Only the two raw pointers are swapped; the operands in v keep their places for later
      // pairs.
      if (BN_cmp(big, small) < 0) std::swap(big, small);
      Ossl want(BN_new());
      BN_sub(want.get(), big, small);
      Num a, b;
      Load(small, &a);
      Load(big, &b);
      // The first argument is taken away from the second, so b becomes big - small.
      ASSERT_EQ(Bn_SubInPlace(&a, &b), 0);
      EXPECT_BN_EQ(&b, want.get());
      // Only strictly unequal pairs are tried in reverse, because equal numbers give zero and no
      // error.
      if (BN_cmp(big, small) > 0) {
        Num c, d;
        Load(big, &c);
        Load(small, &d);
        EXPECT_EQ(Bn_SubInPlace(&c, &d), BN_ERR_NEGATIVE);
      }
    }
  }
  // Equal numbers give zero with length 1.
  Num a, b;
  // Both words cancel, so the length has to drop from 2 to 1.
  Load(OsslFromHex("FFFFFFFFFFFFFFFF0000000000000001").get(), &a);
  Load(OsslFromHex("FFFFFFFFFFFFFFFF0000000000000001").get(), &b);
  ASSERT_EQ(Bn_SubInPlace(&a, &b), 0);
  EXPECT_EQ(b.n.length, 1);
  EXPECT_EQ(b.n.words[0], 0u);
}

TEST(BnMultiply, MatchesOpenSsl) {
  std::mt19937_64 rng(5);
  std::vector<Ossl> v = Operands(rng);
  BN_CTX* ctx = BN_CTX_new();
  for (size_t i = 0; i < v.size(); i += 2) {
    for (size_t j = 0; j < v.size(); j += 5) {
      Ossl want(BN_new());
      BN_mul(want.get(), v[i].get(), v[j].get(), ctx);
      Num a, b, r;
      Load(v[i].get(), &a);
      Load(v[j].get(), &b);
      // The product goes into a number that starts empty, so Bn_Multiply has to provide the block
      // itself.
      ASSERT_EQ(Bn_Multiply(&a, &b, &r), 0);
      EXPECT_BN_EQ(&r, want.get());
    }
  }
  BN_CTX_free(ctx);
}

TEST(BnDivision, QuotientWordMatchesWideDivision) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 20000; i++) {
    // The divisor always has its top bit set. Later lines override earlier ones, so at i = 77 it
    // is all ones and not near 2^63.
    uint64_t d = rng() | (1ull << 63);
    if (i % 7 == 0) d = (1ull << 63) | (rng() & 0xFF);
    if (i % 11 == 0) d = ~0ull;
    uint64_t hi = rng();
    uint64_t lo = rng();
    // A high word just below the divisor gives quotients close to 2^64 - 1.
    if (i % 3 == 0) hi = d - 1 - (rng() & 3);
    // This sets hi to d or slightly more, where the quotient no longer fits in a word. With d all
    // ones the sum can wrap to a small value, so the check below chooses its branch by comparing
    // hi with d and not by i.
    if (i % 13 == 0) hi = d + (rng() & 5);
    uint64_t q = 0, rem = 0;
    Bn_Div128By64(d, hi, lo, &q, &rem);
    if (hi >= d) {
      EXPECT_EQ(q, ~0ull);
      EXPECT_EQ(rem, 0u);
    } else {
      // With hi < d the quotient is below 2^64, so the cast loses nothing. For d = 2^63, hi = 1
      // and lo = 0 it is 2, remainder 0.
      unsigned __int128 n = ((unsigned __int128)hi << 64) | lo;
      ASSERT_EQ(q, (uint64_t)(n / d)) << std::hex << d << " " << hi << " " << lo;
      ASSERT_EQ(rem, (uint64_t)(n % d));
    }
  }
}

// The quotient estimate from the top words is never below the true quotient word and at
// most two above it; a divisor as long as the remainder gives 0 and 0.
TEST(BnDivision, QuotientEstimateIsAtMostTwoTooLarge) {
  std::mt19937_64 rng(9);
  BN_CTX* ctx = BN_CTX_new();
  for (int i = 0; i < 300; i++) {
    int bits = 64 * (1 + (int)(rng() % 32));
    Ossl m = Make(rng, bits, i % 3 == 0 ? Shape::kTopWordOne : Shape::kRandom);
    // For kTopWordOne this turns the top word from 1 into 2^63 + 1, close to the smallest
    // normalised value.
    BN_set_bit(m.get(), bits - 1);  // normalised: top bit set
    // Below draws from OpenSSL's own generator, so these values do not repeat with the seed. As
    // below is at most m - 1, r is at most m * 2^64 - 1 and the true quotient stays under 2^64.
    Ossl below = Below(m.get());
    Ossl r(BN_new());  // r = below * 2^64 + w, so that r / m fits one word
    BN_lshift(r.get(), below.get(), 64);
    BN_add_word(r.get(), i % 5 == 0 ? ~(BN_ULONG)0 : (BN_ULONG)rng());
    Ossl q(BN_new()), rem(BN_new());
    BN_div(q.get(), rem.get(), r.get(), m.get(), ctx);
    Num br, bm, bq, product;
    Load(r.get(), &br);
    Load(m.get(), &bm);
    ASSERT_EQ(Bn_Reserve(2, &bq), 0);
    // When the top word of below is zero, r is no longer than m. That case is checked once after
    // the loop.
    if (br.n.length <= bm.n.length) continue;
    ASSERT_EQ(Bn_EstimateQuotientWord(&br, &bm, &bq, &product), 0);
    Ossl estimate = ToOssl(&bq);
    Ossl over(BN_new());
    BN_sub(over.get(), estimate.get(), q.get());
    // The sign needs its own check: BN_get_word gives the magnitude, so an estimate one too small
    // would pass the next line as 1.
    EXPECT_FALSE(BN_is_negative(over.get()));
    EXPECT_LE(BN_get_word(over.get()), 2u);
    Ossl want(BN_new());
    BN_mul(want.get(), estimate.get(), m.get(), ctx);
    // The product belongs to the estimate, not to the true quotient, so it may exceed r.
    EXPECT_BN_EQ(&product, want.get());
  }
  Num r, m, q, product;
  Load(OsslFromHex("123456789").get(), &r);
  Load(OsslFromHex("80000000000000000000").get(), &m);
  ASSERT_EQ(Bn_EstimateQuotientWord(&r, &m, &q, &product), 0);
  EXPECT_TRUE(q.n.length == 1 && q.n.words[0] == 0);
  EXPECT_TRUE(product.n.length == 1 && product.n.words[0] == 0);
  BN_CTX_free(ctx);
}

TEST(BnMod, MatchesOpenSslAndKeepsOperands) {
  std::mt19937_64 rng(7);
  std::vector<Ossl> v = Operands(rng);
  BN_CTX* ctx = BN_CTX_new();
  for (size_t i = 0; i < v.size(); i++) {
    for (size_t j = 0; j < v.size(); j += 3) {
      // A zero divisor has no remainder to compare; the error it gives is checked in the Edges
      // test.
      if (BN_is_zero(v[j].get())) continue;
      Ossl want(BN_new());
      BN_mod(want.get(), v[i].get(), v[j].get(), ctx);
      Num x, m, r;
      Load(v[i].get(), &x);
      Load(v[j].get(), &m);
      ASSERT_EQ(Bn_Mod(&x, &m, &r), 0) << Hex(v[i].get()) << " mod " << Hex(v[j].get());
      EXPECT_BN_EQ(&r, want.get());
      EXPECT_BN_EQ(&x, v[i].get());
      EXPECT_BN_EQ(&m, v[j].get());
    }
  }
  // Products of the modulus plus small remainders stress the quotient correction.
  for (int bits : {64, 128, 1024, 2048}) {
    for (Shape s : {Shape::kRandom, Shape::kAllOnes, Shape::kTopWordOne, Shape::kPowerOfTwo}) {
      Ossl m = Make(rng, bits, s);
      Ossl q = Make(rng, bits, Shape::kAllOnes);
      Ossl x(BN_new());
      BN_mul(x.get(), m.get(), q.get(), ctx);
      // For m > 1, x = m * q leaves the remainders m - 1, 0 and 1 for the three deltas. Going one
      // below the product also lowers the quotient by one, so an estimate that is one too large
      // has to be corrected.
      for (int delta : {-1, 0, 1}) {
        Ossl xd(BN_dup(x.get()));
        if (delta < 0) BN_sub_word(xd.get(), 1);
        if (delta > 0) BN_add_word(xd.get(), 1);
        Ossl want(BN_new());
        BN_mod(want.get(), xd.get(), m.get(), ctx);
        Num bx, bm, r;
        Load(xd.get(), &bx);
        Load(m.get(), &bm);
        ASSERT_EQ(Bn_Mod(&bx, &bm, &r), 0);
        EXPECT_BN_EQ(&r, want.get());
      }
    }
  }
  BN_CTX_free(ctx);
}

TEST(BnMod, Edges) {
  Num x, m, r, zero;
  Load(OsslFromHex("1234").get(), &x);
  Load(OsslFromHex("FFFFFFFFFFFFFFFFFF").get(), &m);
  ASSERT_EQ(Bn_Mod(&x, &m, &r), 0);  // x < m: a copy of x
  EXPECT_BN_EQ(&r, OsslFromHex("1234").get());
  Num r2;
  // The same record serves as dividend and divisor, so the call must cope with operands that share
  // a block.
  ASSERT_EQ(Bn_Mod(&m, &m, &r2), 0);  // x = m: zero
  EXPECT_EQ(r2.n.length, 1);
  EXPECT_EQ(r2.n.words[0], 0u);
  ASSERT_EQ(Bn_FromBytes(nullptr, 0, &zero), 0);
  Num r3;
  EXPECT_EQ(Bn_Mod(&m, &zero, &r3), BN_ERR_ZERO_DIVISOR);
}

// A failed allocation anywhere in the division leaves the dividend and the divisor as they
// were (they are normalised in temporaries) and leaks nothing.
TEST(BnMod, AllocationFailuresKeepOperands) {
  std::mt19937_64 rng(8);
  Ossl ox = Make(rng, 4000, Shape::kRandom);
  // A top word of 1 needs a shift by 63 bits to be normalised, so the division cannot use the
  // divisor as it stands.
  Ossl om = Make(rng, 2048, Shape::kTopWordOne, true);
  Num x, m;
  Load(ox.get(), &x);
  Load(om.get(), &m);
  int allocations = toolkit_test::SweepAllocationFailures(
      [&] {
        // The result is new in each run and freed at its end, while x and m are loaded once and
        // carried through all runs. Damage from one failure would show in the checks that follow.
        Num r;
        return Bn_Mod(&x, &m, &r);
      },
      [&](int k, int rc, bool hit) {
        EXPECT_EQ(rc, hit ? BN_ERR_NO_MEMORY : 0) << "allocation " << k;
        EXPECT_BN_EQ(&x, ox.get());
        EXPECT_BN_EQ(&m, om.get());
      });
  // A sweep that met hardly any allocations would prove little.
  EXPECT_GT(allocations, 3);
}

// A failed reserve or grow clears and frees the old block and leaves the number empty.
TEST(BnCapacity, FailedReserveEmptiesTheNumber) {
  Num x;
  Load(OsslFromHex("123456789ABCDEF0FEDCBA9876543210").get(), &x);
  const uint64_t* old = x.n.words;
  bool cleared = false;
  // The contents have to be looked at inside the observer, before the block is freed. The 32 hex
  // digits fill two words, and both must be zero by then.
  toolkit_test::SetFreeObserver([&](const void* block) {
    if (block == old) cleared = static_cast<const uint64_t*>(block)[0] == 0 &&
                                static_cast<const uint64_t*>(block)[1] == 0;
  });
  toolkit_test::FailAllocationAt(1);
  EXPECT_EQ(Bn_Grow(100, &x), BN_ERR_NO_MEMORY);
  toolkit_test::FailAllocationAt(0);
  // The observer holds references to locals of this test, and x is destroyed after them, so it has
  // to be removed before the test ends.
  toolkit_test::SetFreeObserver(nullptr);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(x.n.capacity, 0);
  EXPECT_EQ(x.n.length, 0);
  EXPECT_EQ(x.n.words, nullptr);
}

// Every block is cleared over its whole capacity before it is freed.
TEST(BnCapacity, BlocksAreClearedBeforeFree) {
  std::vector<std::vector<uint8_t>> seen;
  Num x;
  // Three words of all ones make any byte that was not cleared stand out.
  Load(OsslFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF").get(), &x);
  // The capacity is saved before Bn_Grow changes it. The observer reads this many words of each
  // block, which stays within the larger second one.
  int32_t capacity = x.n.capacity;
  toolkit_test::SetFreeObserver([&](const void* block) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    seen.emplace_back(p, p + 8 * capacity);
  });
  // Ten words more than the block holds force a new block. The old one is freed here and the new
  // one by Bn_Free, which makes the two records expected below.
  ASSERT_EQ(Bn_Grow(capacity + 10, &x), 0);
  // The destructor calls Bn_Free on x once more, so a freed number must be fit to be freed again.
  Bn_Free(&x);
  toolkit_test::SetFreeObserver(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& block : seen) {
    for (uint8_t b : block) ASSERT_EQ(b, 0);
  }
}

}  // namespace
