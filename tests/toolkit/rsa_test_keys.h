// Test support for the RSA tests: OpenSSL keys, their DER forms, and a small DER builder for
// SubjectPublicKeyInfo variants.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace rsa_test {

using Bytes = std::vector<uint8_t>;

// Keys made so far, freed when the program ends.
struct KeyCache {
  std::vector<std::tuple<int, unsigned long, EVP_PKEY*>> keys;
  // Frees every key.
  ~KeyCache() {
    for (auto& entry : keys) EVP_PKEY_free(std::get<2>(entry));
  }
};

// An OpenSSL RSA key of the given size and public exponent (made once per pair).
inline EVP_PKEY* Key(int bits, unsigned long e) {
  static KeyCache cacheHolder;
  auto& cache = cacheHolder.keys;
  for (auto& [b, x, k] : cache) {
    if (b == bits && x == e) return k;
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  EVP_PKEY* key = nullptr;
  BIGNUM* exponent = BN_new();
  BN_set_word(exponent, e);
  EXPECT_EQ(EVP_PKEY_keygen_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent), 1);
  EXPECT_EQ(EVP_PKEY_keygen(ctx, &key), 1);
  BN_free(exponent);
  EVP_PKEY_CTX_free(ctx);
  cache.emplace_back(bits, e, key);
  return key;
}

// The key's SubjectPublicKeyInfo in DER, as OpenSSL writes it.
inline Bytes SpkiDer(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// The key's RSAPublicKey in DER, as OpenSSL writes it.
inline Bytes RsaPublicKeyDer(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int len = i2d_RSAPublicKey(EVP_PKEY_get0_RSA(key), &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// A component ("n" or "e") of the key as an OpenSSL number; the caller frees it.
inline BIGNUM* Component(EVP_PKEY* key, const char* name) {
  BIGNUM* b = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &b), 1);
  return b;
}

// The minimal big-endian bytes of an OpenSSL number.
inline Bytes Magnitude(const BIGNUM* b) {
  Bytes out(BN_num_bytes(b));
  BN_bn2bin(b, out.data());
  return out;
}

// One DER element: identifier, definite length, content.
inline Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back((uint8_t)n);
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, (uint8_t)n});
  } else {
    out.insert(out.end(), {0x82, (uint8_t)(n >> 8), (uint8_t)n});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Concatenation of byte strings.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An INTEGER of the given content octets as they stand.
inline Bytes Integer(const Bytes& content) { return Tlv(0x02, content); }

// A positive INTEGER of the magnitude (a 00 octet put in front when the top bit is set).
inline Bytes PositiveInteger(const Bytes& magnitude) {
  Bytes content = magnitude;
  if (content.empty() || content[0] & 0x80) content.insert(content.begin(), 0);
  return Integer(content);
}

// A SubjectPublicKeyInfo: algorithm OID content, optional parameters element, BIT STRING with
// the given unused-bits octet around the key octets.
inline Bytes Spki(const Bytes& oid, const Bytes* parameters, const Bytes& key,
                  uint8_t unusedBits = 0) {
  Bytes algorithm = Tlv(0x06, oid);
  if (parameters != nullptr) algorithm = Cat({algorithm, *parameters});
  Bytes bits{unusedBits};
  bits.insert(bits.end(), key.begin(), key.end());
  return Tlv(0x30, Cat({Tlv(0x30, algorithm), Tlv(0x03, bits)}));
}

inline const Bytes kRsaEncryptionOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
inline const Bytes kX500RsaOid = {0x55, 0x08, 0x01, 0x01};
inline const Bytes kSha1Oid = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
inline const Bytes kNull = {0x05, 0x00};

}  // namespace rsa_test
