// Montgomery arithmetic and modular exponentiation against OpenSSL's BN: the factor n',
// products and squares, the window machinery, Bn_ModExp over odd moduli of 1 to 2048 bits,
// allocation failures and cancellation at every poll.
#include <gtest/gtest.h>

#include <random>

#include "bn_oracle.h"
#include "support/failing_alloc.h"
#include "toolkit/mont.h"

namespace {

using namespace bn_test;

// OpenSSL's context, shared by a test.
struct Ctx {
  BN_CTX* ctx = BN_CTX_new();
  // Frees the context.
  ~Ctx() { BN_CTX_free(ctx); }
};

// R = 2^(64 L) for the word length of n.
Ossl RFor(const BIGNUM* n) {
  Ossl r(BN_new());
  BN_set_bit(r.get(), 64 * ((BN_num_bits(n) + 63) / 64));
  return r;
}

// (a * b * R^-1) mod n, computed with OpenSSL's general arithmetic.
Ossl MontProduct(const BIGNUM* a, const BIGNUM* b, const BIGNUM* n, BN_CTX* ctx) {
  Ossl r = RFor(n);
  Ossl rinv(BN_mod_inverse(nullptr, r.get(), n, ctx));
  Ossl t(BN_new());
  BN_mod_mul(t.get(), a, b, n, ctx);
  BN_mod_mul(t.get(), t.get(), rinv.get(), n, ctx);
  return t;
}

// Odd moduli of many sizes and shapes, 3 to 2048 bits.
std::vector<Ossl> Moduli(std::mt19937_64& rng) {
  std::vector<Ossl> v;
  for (const char* hex : {"3", "5", "F", "FFFFFFFFFFFFFFFF", "10000000000000001",
                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
    v.push_back(OsslFromHex(hex));
  }
  for (int bits : {2, 3, 17, 63, 64, 65, 127, 128, 129, 255, 256, 511, 512, 1023, 1024, 1536,
                   2047, 2048}) {
    for (Shape s : {Shape::kRandom, Shape::kAllOnes, Shape::kTopWordOne, Shape::kSparse}) {
      if (s == Shape::kTopWordOne && bits <= 64) continue;  // that would be n = 1
      v.push_back(Make(rng, bits, s, true));
    }
  }
  return v;
}

TEST(MontFactor, EdgeValuesAndInverse) {
  struct Row {
    uint64_t low;
    int rc;
    uint64_t nPrime;
  };
  const Row rows[] = {{1, 0, ~0ull}, {3, 0, ~0ull / 3}, {~0ull, 0, 1}, {0, 263, 0},
                      {2, 263, 0}, {~0ull - 1, 263, 0}};
  for (const Row& row : rows) {
    Num n;
    ASSERT_EQ(Bn_Reserve(1, &n), 0);
    n.n.words[0] = row.low;
    n.n.length = 1;
    uint64_t np = 12345;
    EXPECT_EQ(Bn_MontgomeryFactor(&n, &np), row.rc) << std::hex << row.low;
    if (row.rc == 0) {
      EXPECT_EQ(np, row.nPrime) << std::hex << row.low;
    }
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; i++) {
    Num n;
    ASSERT_EQ(Bn_Reserve(1, &n), 0);
    n.n.words[0] = rng() | 1;
    n.n.length = 1;
    uint64_t np = 0;
    ASSERT_EQ(Bn_MontgomeryFactor(&n, &np), 0);
    EXPECT_EQ(n.n.words[0] * np, ~0ull);  // n * n' = -1 mod 2^64
  }
}

TEST(MontArith, MultiplySquareAndConversionsMatchOpenSsl) {
  std::mt19937_64 rng(12);
  Ctx c;
  for (const Ossl& on : Moduli(rng)) {
    Num n;
    Load(on.get(), &n);
    uint64_t np = 0;
    ASSERT_EQ(Bn_MontgomeryFactor(&n, &np), 0);
    for (int round = 0; round < 4; round++) {
      Ossl a = Below(on.get()), b = Below(on.get());
      if (round == 1) BN_sub(a.get(), on.get(), BN_value_one());  // n - 1
      if (round == 2) BN_zero(b.get());
      Num x, y, t, s, red, mont;
      Load(a.get(), &x);
      Load(b.get(), &y);
      ASSERT_EQ(Bn_MontMultiply(&x, &y, &n, np, &t), 0);
      EXPECT_BN_EQ(&t, MontProduct(a.get(), b.get(), on.get(), c.ctx).get());
      ASSERT_EQ(Bn_MontSquare(&x, &n, np, &s), 0);
      EXPECT_BN_EQ(&s, MontProduct(a.get(), a.get(), on.get(), c.ctx).get());
      ASSERT_EQ(Bn_MontReduce(&x, &n, np, &red), 0);
      EXPECT_BN_EQ(&red, MontProduct(a.get(), BN_value_one(), on.get(), c.ctx).get());
      ASSERT_EQ(Bn_ToMontgomery(&x, &n, &mont), 0);
      Ossl want(BN_new());
      BN_mod_mul(want.get(), a.get(), RFor(on.get()).get(), on.get(), c.ctx);
      EXPECT_BN_EQ(&mont, want.get());
      EXPECT_BN_EQ(&n, on.get());  // the modulus has its value back
    }
  }
}

// A reduced value equal to n gives zero: 3 * 5 over 15, and 3 * 3 over 9.
TEST(MontArith, ReducedValueEqualToModulusGivesZero) {
  Num n15, n9, three, five, t, s;
  Load(OsslFromHex("F").get(), &n15);
  Load(OsslFromHex("9").get(), &n9);
  Load(OsslFromHex("3").get(), &three);
  Load(OsslFromHex("5").get(), &five);
  uint64_t np15 = 0, np9 = 0;
  ASSERT_EQ(Bn_MontgomeryFactor(&n15, &np15), 0);
  ASSERT_EQ(Bn_MontgomeryFactor(&n9, &np9), 0);
  ASSERT_EQ(Bn_MontMultiply(&three, &five, &n15, np15, &t), 0);
  EXPECT_EQ(t.n.length, 1);
  EXPECT_EQ(t.n.words[0], 0u);
  ASSERT_EQ(Bn_MontSquare(&three, &n9, np9, &s), 0);
  EXPECT_EQ(s.n.length, 1);
  EXPECT_EQ(s.n.words[0], 0u);
}

TEST(MontArith, ToMontgomeryRefusesValuesNotBelowModulus) {
  Num n, x, out;
  Load(OsslFromHex("FFFFFFFFFFFFFFFF1").get(), &n);
  Load(OsslFromHex("FFFFFFFFFFFFFFFF1").get(), &x);
  EXPECT_EQ(Bn_ToMontgomery(&x, &n, &out), BN_ERR_NOT_BELOW);
  Load(OsslFromHex("1FFFFFFFFFFFFFFFF1").get(), &x);
  EXPECT_EQ(Bn_ToMontgomery(&x, &n, &out), BN_ERR_NOT_BELOW);
}

TEST(MontWindow, WidthPowersAndBitFields) {
  const std::pair<int, int> widths[] = {{0, 1}, {1, 1}, {3, 1},  {4, 2},  {15, 2},
                                        {16, 3}, {63, 3}, {64, 4}, {2048, 4}};
  for (auto [bits, w] : widths) EXPECT_EQ(Bn_WindowWidth(bits), w) << bits;
  EXPECT_EQ(Bn_FloorPowerOfTwo(0), 0u);
  EXPECT_EQ(Bn_FloorPowerOfTwo(1), 1u);
  EXPECT_EQ(Bn_FloorPowerOfTwo(13), 8u);
  EXPECT_EQ(Bn_FloorPowerOfTwo(~0ull), 1ull << 63);
  EXPECT_EQ(Bn_GetBitField(0xF0u, 7, 4), 0xFu);
  EXPECT_EQ(Bn_GetBitField(0xF0u, 5, 3), 0x6u);
  EXPECT_EQ(Bn_GetBitField(1ull << 63, 63, 1), 1u);
}

// The windows of e are fixed from its top bit; a window may straddle two words.
TEST(MontWindow, NextWindowWalksTheExponent) {
  Num e;
  Load(OsslFromHex("10001").get(), &e);  // 2^16 + 1: 100 000 000 000 000 01
  int32_t index = 16;
  std::vector<uint64_t> windows;
  while (index >= 0) windows.push_back(Bn_NextWindow(&e, &index, 3));
  EXPECT_EQ(windows, (std::vector<uint64_t>{4, 0, 0, 0, 0, 1}));

  std::mt19937_64 rng(13);
  for (int w = 1; w <= 4; w++) {
    for (int bits : {64, 65, 66, 67, 130, 2048}) {
      Ossl oe = Make(rng, bits, Shape::kRandom);
      Num be;
      Load(oe.get(), &be);
      int32_t i = bits - 1;
      while (i >= 0) {
        int32_t top = i;
        uint64_t got = Bn_NextWindow(&be, &i, w);
        uint64_t want = 0;
        for (int32_t b = top; b > i; b--) want = (want << 1) | (uint64_t)BN_is_bit_set(oe.get(), b);
        ASSERT_EQ(got, want) << "w " << w << " bits " << bits << " at " << top;
      }
    }
  }
}

// Values 7, 11 and 13 needed in that order with w = 4: entry 3 from 1 and 2, 7 from 3 and 4,
// 11 from 3 and 8, 13 from 2 and 11; nothing else is built, and every entry is g^v R mod n.
TEST(MontWindow, FillBuildsOnlyWhatIsNeeded) {
  std::mt19937_64 rng(14);
  Ctx c;
  Ossl on = Make(rng, 512, Shape::kRandom, true);
  Ossl og = Below(on.get());
  Num n, g;
  Load(on.get(), &n);
  Load(og.get(), &g);
  uint64_t np = 0;
  ASSERT_EQ(Bn_MontgomeryFactor(&n, &np), 0);
  int32_t* flags = nullptr;
  BigNum* entries = nullptr;
  ASSERT_EQ(Bn_WindowTableInit(4, &n, np, &g, &flags, &entries, nullptr), 0);
  EXPECT_EQ(Bn_WindowTableInit(4, &n, np, &g, &flags, &entries, nullptr), BN_ERR_NOT_TRIMMED);
  auto present = [&] {
    std::vector<int> v;
    for (int i = 0; i < 16; i++) {
      if (flags[i]) v.push_back(i);
    }
    return v;
  };
  EXPECT_EQ(present(), (std::vector<int>{0, 1, 2, 4, 8}));
  ASSERT_EQ(Bn_WindowFill(&n, np, 7, flags, entries), 0);
  EXPECT_EQ(present(), (std::vector<int>{0, 1, 2, 3, 4, 7, 8}));
  ASSERT_EQ(Bn_WindowFill(&n, np, 11, flags, entries), 0);
  EXPECT_EQ(present(), (std::vector<int>{0, 1, 2, 3, 4, 7, 8, 11}));
  ASSERT_EQ(Bn_WindowFill(&n, np, 13, flags, entries), 0);
  EXPECT_EQ(present(), (std::vector<int>{0, 1, 2, 3, 4, 7, 8, 11, 13}));
  Ossl R = RFor(on.get());
  for (int v : present()) {
    Ossl want(BN_new()), ev(BN_new());
    BN_set_word(ev.get(), (BN_ULONG)v);
    BN_mod_exp(want.get(), og.get(), ev.get(), on.get(), c.ctx);
    BN_mod_mul(want.get(), want.get(), R.get(), on.get(), c.ctx);
    EXPECT_BN_EQ(&entries[v], want.get());
  }
  Bn_FreeWindowTable(4, &flags, &entries);
  EXPECT_EQ(flags, nullptr);
  EXPECT_EQ(entries, nullptr);
}

// The exponents worth trying for a modulus of the given size: 0, 1, 3, 65537, the bit lengths
// at the window-width boundaries, and a full-length exponent.
std::vector<Ossl> Exponents(std::mt19937_64& rng, int modulusBits) {
  std::vector<Ossl> v;
  for (const char* hex : {"0", "1", "3", "10001"}) v.push_back(OsslFromHex(hex));
  for (int bits : {2, 3, 4, 15, 16, 63, 64, 65}) v.push_back(Make(rng, bits, Shape::kRandom));
  v.push_back(Make(rng, 64, Shape::kAllOnes));
  v.push_back(Make(rng, modulusBits, Shape::kRandom));
  return v;
}

TEST(ModExp, MatchesOpenSslOnOddModuliOf1To2048Bits) {
  std::mt19937_64 rng(15);
  Ctx c;
  std::vector<Ossl> moduli = Moduli(rng);
  for (int i = 0; i < 12; i++) moduli.push_back(Make(rng, 2 + (int)(rng() % 2047), Shape::kRandom, true));
  for (const Ossl& on : moduli) {
    int bits = BN_num_bits(on.get());
    std::vector<Ossl> exponents = Exponents(rng, bits);
    for (const Ossl& oe : exponents) {
      for (int base = 0; base < 2; base++) {
        Ossl og = Below(on.get());
        if (base == 1) BN_sub(og.get(), on.get(), BN_value_one());
        Ossl want(BN_new());
        BN_mod_exp(want.get(), og.get(), oe.get(), on.get(), c.ctx);
        Num g, e, n, r;
        Load(og.get(), &g);
        Load(oe.get(), &e);
        Load(on.get(), &n);
        ASSERT_EQ(Bn_ModExp(&g, &e, &n, &r, nullptr), 0)
            << Hex(og.get()) << "^" << Hex(oe.get()) << " mod " << Hex(on.get());
        EXPECT_BN_EQ(&r, want.get());
        EXPECT_BN_EQ(&n, on.get());
      }
    }
  }
}

TEST(ModExp, Edges) {
  Num n, one, zero, e0, e5, g, even, r;
  Load(OsslFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5").get(), &n);
  Load(OsslFromHex("1").get(), &one);
  ASSERT_EQ(Bn_FromBytes(nullptr, 0, &zero), 0);
  ASSERT_EQ(Bn_FromBytes(nullptr, 0, &e0), 0);
  Load(OsslFromHex("5").get(), &e5);
  Load(OsslFromHex("1234567").get(), &g);
  Load(OsslFromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF4").get(), &even);

  ASSERT_EQ(Bn_ModExp(&g, &e0, &n, &r, nullptr), 0);  // e = 0: 1
  EXPECT_BN_EQ(&r, BN_value_one());
  Num r2;
  ASSERT_EQ(Bn_ModExp(&zero, &e5, &n, &r2, nullptr), 0);  // g = 0: 0
  EXPECT_TRUE(r2.n.length == 1 && r2.n.words[0] == 0);
  Num r3;
  EXPECT_EQ(Bn_ModExp(&n, &e5, &n, &r3, nullptr), BN_ERR_NOT_BELOW);     // g = n
  EXPECT_EQ(Bn_ModExp(&g, &e5, &even, &r3, nullptr), BN_ERR_ZERO_DIVISOR);  // even n
  EXPECT_EQ(Bn_ModExp(&zero, &e5, &zero, &r3, nullptr), BN_ERR_ZERO_DIVISOR);  // zero n
  EXPECT_EQ(Bn_ModExp(&zero, &e5, &one, &r3, nullptr), BN_ERR_NOT_BELOW);  // n = 1
  Num empty;  // no block: not a value
  EXPECT_EQ(Bn_ModExp(&empty, &e5, &n, &r3, nullptr), BN_ERR_NOT_TRIMMED);
  EXPECT_EQ(Bn_ModExp(&g, &empty, &n, &r3, nullptr), BN_ERR_NOT_TRIMMED);
  EXPECT_EQ(Bn_ModExp(&g, &e5, &empty, &r3, nullptr), BN_ERR_NOT_TRIMMED);
}

// One exponentiation's operands for both libraries: a random odd modulus of nBits, a base
// below it and a random exponent of eBits, OpenSSL's g^e mod n, and the toolkit's g, e and n.
struct ModExpCase {
  Ossl on, og, oe, want;
  Num g, e, n;
  ModExpCase(std::mt19937_64& rng, int nBits, int eBits, BN_CTX* ctx)
      : on(Make(rng, nBits, Shape::kRandom, true)),
        og(Below(on.get())),
        oe(Make(rng, eBits, Shape::kRandom)),
        want(BN_new()) {
    BN_mod_exp(want.get(), og.get(), oe.get(), on.get(), ctx);
    Load(og.get(), &g);
    Load(oe.get(), &e);
    Load(on.get(), &n);
  }
};

// The output record may be one of the inputs: the result is still g^e mod n, also for an
// exponent of several windows, whose later windows are read after the first results exist.
TEST(ModExp, OutputRecordThatIsAnInput) {
  std::mt19937_64 rng(18);
  Ctx c;
  enum Alias { kG, kE, kN };
  for (Alias alias : {kG, kE, kN}) {
    SCOPED_TRACE(alias);
    std::mt19937_64 same = rng;  // the same operands for every alias
    ModExpCase x(same, 512, 130, c.ctx);
    BigNum* r = alias == kG ? &x.g : alias == kE ? &x.e : &x.n;
    ASSERT_EQ(Bn_ModExp(&x.g, &x.e, &x.n, r, nullptr), 0);
    EXPECT_BN_EQ(r, x.want.get());
  }
}

// A raw exponentiation with the k-th allocation failing, for every k: 256 each time until
// the run completes, nothing leaked, and the modulus keeps its value throughout.
TEST(ModExp, AllocationFailureSweep) {
  std::mt19937_64 rng(16);
  Ctx c;
  ModExpCase x(rng, 1024, 200, c.ctx);  // w = 4, entries built on demand
  const Ossl& on = x.on;
  const Ossl& want = x.want;
  Num &g = x.g, &e = x.e, &n = x.n;
  int allocations = toolkit_test::SweepAllocationFailures(
      [&] {
        Num r;
        int rc = Bn_ModExp(&g, &e, &n, &r, nullptr);
        if (rc == 0) {
        EXPECT_BN_EQ(&r, want.get());
      }
        return rc;
      },
      [&](int k, int rc, bool hit) {
        EXPECT_EQ(rc, hit ? BN_ERR_NO_MEMORY : 0) << "allocation " << k;
        EXPECT_BN_EQ(&n, on.get());
      });
  EXPECT_GT(allocations, 10);
}

// A CancelCheck that reports cancellation at its k-th poll.
struct CancelAt {
  int k = 0;
  int polls = 0;
  // The poll: counts itself and asks to cancel at the k-th call.
  static int Poll(void* handle) {
    auto* self = static_cast<CancelAt*>(handle);
    return ++self->polls == self->k ? 1 : 0;
  }
};

// Cancellation at each poll ends the exponentiation with 1 and leaks nothing; once k is
// past the last poll the exponentiation completes.
TEST(ModExp, CancellationAtEveryPoll) {
  std::mt19937_64 rng(17);
  Ctx c;
  ModExpCase x(rng, 512, 100, c.ctx);
  const Ossl& want = x.want;
  Num &g = x.g, &e = x.e, &n = x.n;
  // Polls: the start, the table's one poll, then one per window step after the first window.
  const int expectedPolls = 2 + (100 - 4 + 3) / 4;
  int k = 1;
  for (;; k++) {
    ASSERT_LT(k, 1000);
    CancelAt state{k, 0};
    CancelCheck cancel{CancelAt::Poll, &state};
    long live = toolkit_test::LiveBlocks();
    toolkit_test::ResetAllocationCount();
    int rc;
    {
      Num r;
      rc = Bn_ModExp(&g, &e, &n, &r, &cancel);
      if (rc == 0) {
        EXPECT_BN_EQ(&r, want.get());
      }
    }
    EXPECT_EQ(toolkit_test::LiveBlocks(), live) << "cancelled at poll " << k;
    if (k == 1) {
      EXPECT_EQ(toolkit_test::AllocationsSeen(), 0);  // before any table
    }
    if (rc == 0) {
      EXPECT_EQ(state.polls, expectedPolls);
      break;
    }
    EXPECT_EQ(rc, BN_CANCELLED) << "poll " << k;
  }
  EXPECT_EQ(k, expectedPolls + 1);
}

}  // namespace
