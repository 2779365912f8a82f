// Test support for the big-number tests: toolkit numbers next to OpenSSL's, conversions both
// ways, and operands of the shapes that matter to the arithmetic.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/bn.h"

namespace bn_test {

using Bytes = std::vector<uint8_t>;

// An OpenSSL number that frees itself.
struct BnDeleter {
  // Frees the number.
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Ossl = std::unique_ptr<BIGNUM, BnDeleter>;

// A toolkit number that frees itself.
// Taking its address gives the BigNum record, so that a Num stands wherever a BigNum* does.
struct Num {
  BigNum n;
  // Starts empty.
  Num() { Bn_Init(&n); }
  // Clears and frees the block.
  ~Num() { Bn_Free(&n); }
  Num(const Num&) = delete;
  Num& operator=(const Num&) = delete;
  // The record inside.
  BigNum* operator&() { return &n; }
  // The record inside, read-only.
  const BigNum* get() const { return &n; }
};

// A new OpenSSL number from the big-endian bytes.
inline Ossl OsslFromBytes(const Bytes& b) { return Ossl(BN_bin2bn(b.data(), (int)b.size(), nullptr)); }

// A new OpenSSL number from hex.
inline Ossl OsslFromHex(const std::string& hex) {
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, hex.c_str());
  return Ossl(b);
}

// The minimal big-endian bytes of an OpenSSL number (empty for zero).
inline Bytes OsslBytes(const BIGNUM* b) {
  Bytes out(BN_num_bytes(b));
  BN_bn2bin(b, out.data());
  return out;
}

// True when x holds a trimmed value.
inline bool Trimmed(const BigNum* x) {
  if (x->words == nullptr || x->length < 1 || x->length > x->capacity) return false;
  return x->length == 1 || x->words[x->length - 1] != 0;
}

// Loads the value of an OpenSSL number into a toolkit number.
inline void Load(const BIGNUM* source, BigNum* destination) {
  Bytes b = OsslBytes(source);
  ASSERT_EQ(Bn_FromBytes(b.data(), (uint32_t)b.size(), destination), 0);
}

// The value of a toolkit number as an OpenSSL number (checks that it is trimmed).
inline Ossl ToOssl(const BigNum* x) {
  EXPECT_TRUE(Trimmed(x)) << "length " << x->length << " capacity " << x->capacity;
  Bytes b(8u * (uint32_t)(x->length > 0 ? x->length : 1) + 8);
  uint32_t len = 0;
  EXPECT_EQ(Bn_ToBytes(x, (uint32_t)b.size(), &len, b.data()), 0);
  b.resize(len);
  return OsslFromBytes(b);
}

// Hex of an OpenSSL number, for messages.
inline std::string Hex(const BIGNUM* b) {
  char* s = BN_bn2hex(b);
  std::string out = s;
  OPENSSL_free(s);
  return out;
}

// Expects the toolkit number to hold the OpenSSL number's value.
#define EXPECT_BN_EQ(toolkit, ossl)                                                     \
  do {                                                                                \
    ::bn_test::Ossl got_ = ::bn_test::ToOssl(toolkit);                                \
    EXPECT_EQ(BN_cmp(got_.get(), (ossl)), 0)                                          \
        << "got " << ::bn_test::Hex(got_.get()) << " want " << ::bn_test::Hex(ossl); \
  } while (0)

// Shapes of operands: random bits, all ones, a lone top bit, top word 1, sparse words.
enum class Shape { kRandom, kAllOnes, kPowerOfTwo, kTopWordOne, kSparse };

// A number of exactly bits bits (bits >= 1) of the given shape; odd when odd is set.
inline Ossl Make(std::mt19937_64& rng, int bits, Shape shape, bool odd = false) {
  Ossl b(BN_new());
  switch (shape) {
    case Shape::kRandom: {
      Bytes bytes((bits + 7) / 8);
      for (auto& c : bytes) c = (uint8_t)rng();
      BN_bin2bn(bytes.data(), (int)bytes.size(), b.get());
      BN_mask_bits(b.get(), bits);
      BN_set_bit(b.get(), bits - 1);
      break;
    }
    case Shape::kAllOnes:
      BN_set_word(b.get(), 0);
      for (int i = 0; i < bits; i++) BN_set_bit(b.get(), i);
      break;
    case Shape::kPowerOfTwo:
      BN_set_word(b.get(), 0);
      BN_set_bit(b.get(), bits - 1);
      break;
    case Shape::kTopWordOne: {
      // 1 in the top word at bit position (bits - 1) rounded down to a word, random below.
      int words = (bits + 63) / 64;
      Bytes bytes(8 * (size_t)(words - 1));
      for (auto& c : bytes) c = (uint8_t)rng();
      BN_bin2bn(bytes.data(), (int)bytes.size(), b.get());
      BN_set_bit(b.get(), 64 * (words - 1));
      break;
    }
    case Shape::kSparse: {
      BN_set_word(b.get(), 0);
      BN_set_bit(b.get(), bits - 1);
      for (int i = 0; i < bits / 16; i++) BN_set_bit(b.get(), (int)(rng() % (unsigned)bits));
      break;
    }
  }
  if (odd) BN_set_bit(b.get(), 0);
  return b;
}

// A uniformly random number below bound (bound > 0).
inline Ossl Below(const BIGNUM* bound) {
  Ossl b(BN_new());
  BN_rand_range(b.get(), bound);
  return b;
}

}  // namespace bn_test
