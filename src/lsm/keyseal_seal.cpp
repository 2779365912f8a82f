// Sealing a secret: confounder, secret and padding encrypted under a fresh content key, which
// travels wrapped under the partition key in the sealed value.
#include <cstring>

#include "lsm/lsm_keyseal.h"
#include "platform/provider.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"

int32_t vem_lsm__seal_secret(uint64_t context, const uint8_t* algorithm, const uint8_t* extra,
                             uint32_t extraLength, const uint8_t* secret, uint32_t secretLength,
                             uint8_t** sealed, uint32_t* sealedLength) {
  *sealed = nullptr;
  *sealedLength = 0;
  vem_lsm_sealed_value value = {};
  value.version = VEM_LSM_SEALED_VERSION;
  value.reserved = 0;
  value.contentKey = VEM_LSM_NO_KEY;

  VemLsmContentCipher cipher = {};
  int32_t rc = vem_lsm__content_cipher(algorithm, &cipher);
  if (rc != 0) return rc;
  value.algorithm = algorithm;
  rc = vem_lsm__generate_content_key(context, algorithm, &value.contentKey);
  if (rc != 0) {
    value.contentKey = VEM_LSM_NO_KEY;
    return rc;
  }

  const uint32_t confounderLen = cipher.confounderLen;
  const uint64_t workLength = uint64_t{confounderLen} + secretLength + cipher.blockLen;
  uint8_t* work = nullptr;
  uint64_t plainReached = 0;  // bytes of the work buffer written so far
  if (workLength > UINT32_MAX) {
    rc = VEM_LSM_ERR_NO_MEMORY;
  } else {
    work = static_cast<uint8_t*>(vem_alloc(workLength));
    if (work == nullptr) rc = VEM_LSM_ERR_NO_MEMORY;
  }
  if (rc == 0) {
    plainReached = confounderLen;
    rc = KSR_GetRandom(context, work, confounderLen);
  }
  if (rc == 0) {
    rc = vem_lsm__start_content_cipher(context, algorithm, cipher.blockLen, extra, extraLength,
                                       value.contentKey, true);
  }
  uint32_t plainLength = 0;
  if (rc == 0) {
    const uint32_t padLen =
        cipher.blockLen - static_cast<uint32_t>((uint64_t{confounderLen} + secretLength) %
                                                cipher.blockLen);
    plainLength = confounderLen + secretLength + padLen;
    auto* cipherText = static_cast<uint8_t*>(vem_alloc(plainLength));
    if (cipherText == nullptr) {
      rc = VEM_LSM_ERR_NO_MEMORY;
    } else {
      value.cipher = cipherText;
      value.cipherLength = plainLength;
      if (secretLength != 0) std::memcpy(work + confounderLen, secret, secretLength);
      plainReached = uint64_t{confounderLen} + secretLength;
      if (padLen != 0) {
        KEYSEAL_ASSERT(padLen <= 0xFF, "padLen <= 0xFF");
        rc = KSR_GetRandom(context, work + plainReached, padLen - 1);
        work[plainLength - 1] = static_cast<uint8_t>(padLen);
        plainReached = plainLength;
      }
      if (rc == 0) rc = KSR_Encrypt(context, work, plainLength, cipherText, &value.cipherLength);
      // A provider that reports more cipher text than its room would have the encoder read
      // past the block.
      if (rc == 0 && value.cipherLength > plainLength) rc = VEM_LSM_ERR_BAD_CIPHER;
    }
  }
  if (rc == 0) rc = vem_lsm__encode_sealed_value(context, &value, sealedLength, sealed);

  if (work != nullptr) {
    RtlSecureZeroMemory(work, plainReached);
    vem_free(work);
  }
  // The cipher text was allocated with the plain length; the provider may report less.
  if (value.cipher != nullptr) value.cipherLength = plainLength;
  vem_lsm__free_sealed_value(context, &value);
  return rc;
}

int32_t vem_lsm_seal_secret(uint64_t context, const uint8_t* extra, uint32_t extraLength,
                            const uint8_t* secret, uint32_t secretLength, uint8_t** sealed,
                            uint32_t* sealedLength) {
  return vem_lsm__seal_secret(context, VEM_LSM_OID_AES256_CBC, extra, extraLength, secret,
                              secretLength, sealed, sealedLength);
}
