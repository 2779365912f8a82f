// The big-number and Montgomery operations on the portable word kernels alone, as they run on a
// processor without BMI2 and ADX: multiplication, the remainder and Bn_ModExp against OpenSSL
// for moduli of one word up to 2048 bits. This program asks for the portable kernels through
// the toolkit's test seam.
#include <gtest/gtest.h>

#include <random>

#include "bn_oracle.h"
#include "toolkit/bn_words.h"
#include "toolkit/toolkit_test_hooks.h"
#include "toolkit/mont.h"

// Makes this program run the portable kernels whatever the processor has; returns true.
extern "C" bool ToolkitTest_PortableWords() { return true; }

namespace {

using namespace bn_test;

TEST(BnPortable, PortableKernelsAreSelected) { EXPECT_FALSE(BnWords_HaveAdx); }

TEST(BnPortable, ArithmeticAndModExpMatchOpenSsl) {
  std::mt19937_64 rng(41);
  BN_CTX* ctx = BN_CTX_new();
  for (int bits : {64, 192, 256, 520, 1024, 2047, 2048}) {
    for (Shape shape : {Shape::kRandom, Shape::kAllOnes, Shape::kTopWordOne}) {
      Ossl on = Make(rng, bits, shape, true);
      if (BN_is_one(on.get())) continue;  // a one-word top-word-one modulus is just 1
      Num n;
      Load(on.get(), &n);
      // Products and the remainder of a double-length number.
      Ossl oa = Make(rng, bits, Shape::kRandom), ob = Make(rng, bits, Shape::kAllOnes);
      Num a, b, product, remainder;
      Load(oa.get(), &a);
      Load(ob.get(), &b);
      ASSERT_EQ(Bn_Multiply(&a, &b, &product), 0);
      Ossl want(BN_new());
      BN_mul(want.get(), oa.get(), ob.get(), ctx);
      EXPECT_BN_EQ(&product, want.get());
      ASSERT_EQ(Bn_Mod(&product, &n, &remainder), 0);
      BN_mod(want.get(), want.get(), on.get(), ctx);
      EXPECT_BN_EQ(&remainder, want.get());
      // Exponentiation with e = 65537 and with a full-length exponent.
      Ossl exponents[2] = {OsslFromHex("10001"), Make(rng, bits, Shape::kRandom)};
      for (const Ossl& oe : exponents) {
        Ossl og = Below(on.get());
        Num g, e, r;
        Load(og.get(), &g);
        Load(oe.get(), &e);
        ASSERT_EQ(Bn_ModExp(&g, &e, &n, &r, nullptr), 0) << bits << " bits";
        BN_mod_exp(want.get(), og.get(), oe.get(), on.get(), ctx);
        EXPECT_BN_EQ(&r, want.get());
      }
    }
  }
  BN_CTX_free(ctx);
}

}  // namespace
