// Fuzz target: SHA-1-with-RSA verification of fuzzer-chosen encoded blocks, our verdict
// against OpenSSL's EVP_DigestVerify.
//
// Input: one mode byte, then bytes. Even mode: the bytes are the data of a type-1 block
// (00 01 FF... 00 data), normally a DigestInfo. Odd mode: the bytes are the whole block
// (right-aligned, its first byte forced to 00 so that it stays below the modulus). The block
// is raw-signed with a key made at start-up and both sides verify it over a fixed message.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/toolkit.h"

namespace {

constexpr char kMessage[] = "fuzz message";
constexpr size_t kModulusBytes = 128;

// The key of this run and its DER SubjectPublicKeyInfo.
struct FuzzKey {
  EVP_PKEY* pkey = nullptr;
  std::vector<uint8_t> spki;
  FuzzKey() {
    pkey = EVP_RSA_gen(kModulusBytes * 8);
    if (pkey == nullptr) abort();
    int len = i2d_PUBKEY(pkey, nullptr);
    spki.resize(len);
    uint8_t* p = spki.data();
    i2d_PUBKEY(pkey, &p);
  }
};

const FuzzKey& Key() {
  static const FuzzKey* key = new FuzzKey;
  return *key;
}

// Our verdict through the object API: true when the signature verifies.
bool OursVerifies(const std::vector<uint8_t>& sig) {
  KeyObject* key = nullptr;
  AlgorithmObject* object = nullptr;
  const Item spki{Key().spki.data(), static_cast<uint32_t>(Key().spki.size())};
  int rc = KeyObj_Create(&key);
  if (rc == 0) rc = KeyObj_SetKeyData(key, KeyFormat_RsaPublicSpki, &spki);
  if (rc == 0) rc = AlgObj_Create(&object);
  if (rc == 0) rc = AlgObj_SetType(object, AlgType_Sha1WithRsa, nullptr);
  if (rc == 0) rc = Verify_Init(object, key, VerifyMethodList, nullptr);
  if (rc == 0)
    rc = Verify_Update(object, reinterpret_cast<const uint8_t*>(kMessage), sizeof(kMessage) - 1,
                       nullptr);
  if (rc == 0) rc = Verify_Final(object, sig.data(), static_cast<uint32_t>(sig.size()), nullptr,
                                 nullptr);
  AlgObj_Destroy(&object);
  KeyObj_Destroy(&key);
  return rc == 0;
}

// OpenSSL's verdict.
bool OpenSslVerifies(const std::vector<uint8_t>& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, Key().pkey);
  int rc = EVP_DigestVerify(ctx, sig.data(), sig.size(),
                            reinterpret_cast<const uint8_t*>(kMessage), sizeof(kMessage) - 1);
  EVP_MD_CTX_free(ctx);
  return rc == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> block(kModulusBytes, 0);
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  if (data[0] % 2 == 0) {
    if (n > kModulusBytes - 3) n = kModulusBytes - 3;
    size_t pad = kModulusBytes - 3 - n;
    block[1] = 0x01;
    std::memset(block.data() + 2, 0xFF, pad);
    block[2 + pad] = 0x00;
    std::memcpy(block.data() + 3 + pad, body, n);
  } else {
    if (n > kModulusBytes) n = kModulusBytes;
    std::memcpy(block.data() + kModulusBytes - n, body, n);
    block[0] = 0x00;
  }
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(Key().pkey, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  std::vector<uint8_t> sig(kModulusBytes);
  size_t sigLength = sig.size();
  int signedOk = EVP_PKEY_sign(ctx, sig.data(), &sigLength, block.data(), block.size());
  EVP_PKEY_CTX_free(ctx);
  if (signedOk != 1) return 0;  // a block not below the modulus
  sig.resize(sigLength);
  if (OursVerifies(sig) != OpenSslVerifies(sig)) abort();
  return 0;
}
