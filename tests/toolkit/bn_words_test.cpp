// The word kernels: both forms of the multiply-add row (portable and BMI2/ADX) against
// OpenSSL's arithmetic, for every row length up to 40 words and the carry-heavy operands.
#include <gtest/gtest.h>

#include <random>

#include "bn_oracle.h"
#include "toolkit/bn_words.h"

namespace {

using namespace bn_test;

// The value of count words as an OpenSSL number.
Ossl FromWords(const uint64_t* w, int count) {
  Bytes b(8 * (size_t)count);
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < 8; k++) b[b.size() - 1 - (8 * (size_t)i + k)] = (uint8_t)(w[i] >> (8 * k));
  }
  return OsslFromBytes(b);
}

// Operand words of one of four kinds: random, all ones, zero, alternating.
void Fill(std::mt19937_64& rng, uint64_t* w, int count, int kind) {
  for (int i = 0; i < count; i++) {
    w[i] = kind == 0 ? rng() : kind == 1 ? ~0ull : kind == 2 ? 0 : (i & 1 ? ~0ull : 1);
  }
}

// Checks one kernel: d + w * s == (d' + carry * 2^(64 count)) for every length and kind.
template <class Kernel>
void CheckKernel(Kernel kernel) {
  std::mt19937_64 rng(31);
  for (int count = 0; count <= 40; count++) {
    for (int kind = 0; kind < 4; kind++) {
      for (uint64_t w : {(uint64_t)rng(), ~(uint64_t)0, (uint64_t)1, (uint64_t)0}) {
        uint64_t d[41], s[41];
        Fill(rng, d, count, kind);
        Fill(rng, s, count, (kind + 1) % 4 == 2 ? 1 : (kind + 1) % 4);
        Ossl want = FromWords(d, count);
        Ossl product = FromWords(s, count);
        BN_mul_word(product.get(), w);
        BN_add(want.get(), want.get(), product.get());
        uint64_t carry = kernel(d, s, count, w);
        d[count] = carry;
        Ossl got = FromWords(d, count + 1);
        ASSERT_EQ(BN_cmp(got.get(), want.get()), 0) << "count " << count << " kind " << kind;
      }
    }
  }
}

TEST(BnWords, PortableMultiplyAdd) {
  CheckKernel([](uint64_t* d, const uint64_t* s, int count, uint64_t w) {
    return BnWords_MulAddPortable(d, s, count, w, 0);
  });
}

TEST(BnWords, AdxMultiplyAdd) {
#if defined(__x86_64__)
  if (!BnWords_HaveAdx) GTEST_SKIP() << "the processor lacks BMI2 or ADX";
  CheckKernel(BnWords_MulAddAdx);
#else
  GTEST_SKIP() << "not x86-64";
#endif
}

}  // namespace
