// Unsealing a secret: the sealed value is taken apart, its content key unwrapped under the
// partition key, the cipher text decrypted and the confounder and padding removed.
#include <cstring>

#include "lsm/lsm_keyseal.h"
#include "platform/provider.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"

int32_t vem_lsm__unseal_secret(uint64_t context, const uint8_t* extra, uint32_t extraLength,
                               const uint8_t* sealed, uint32_t sealedLength, uint8_t** secret,
                               uint32_t* secretLength) {
  *secret = nullptr;
  *secretLength = 0;
  vem_lsm_sealed_value value = {};
  int32_t rc = vem_lsm__decode_sealed_value(context, sealedLength, sealed, &value);
  if (rc != 0) return rc;

  VemLsmContentCipher cipher = {};
  uint8_t* work = nullptr;
  rc = vem_lsm__content_cipher(value.algorithm, &cipher);
  if (rc == 0 && (value.cipherLength < uint64_t{cipher.confounderLen} + 1 ||
                  value.cipherLength % cipher.blockLen != 0)) {
    rc = VEM_LSM_ERR_BAD_CIPHER;
  }
  if (rc == 0) {
    work = static_cast<uint8_t*>(vem_alloc(value.cipherLength));
    if (work == nullptr) rc = VEM_LSM_ERR_NO_MEMORY;
  }
  if (rc == 0) {
    rc = vem_lsm__start_content_cipher(context, value.algorithm, cipher.blockLen, extra,
                                       extraLength, value.contentKey, false);
  }
  uint32_t plainLength = value.cipherLength;
  if (rc == 0) {
    rc = KSR_Decrypt(context, value.cipher, value.cipherLength, work, &plainLength);
    // The buffer holds cipherLength bytes; a provider that reports more has not decrypted.
    if (rc == 0 && plainLength > value.cipherLength) rc = VEM_LSM_ERR_BAD_CIPHER;
  }
  if (rc == 0) {
    // A provider that removed padding itself returns a shorter plain text: only the
    // confounder is left to remove. Our own padding is 1 to blockLen bytes, never 0.
    uint32_t padLen = 0;
    if (plainLength == value.cipherLength) {
      padLen = work[plainLength - 1];
      if (padLen == 0 || padLen > cipher.blockLen) rc = VEM_LSM_ERR_BAD_CIPHER;
    }
    if (rc == 0 && uint64_t{cipher.confounderLen} + padLen > plainLength) {
      rc = VEM_LSM_ERR_BAD_CIPHER;
    }
    if (rc == 0) {
      // The secret goes out in a block of its own size (at least one byte, so that an empty
      // secret still gets a block of its own); the work buffer is cleared and freed below, so
      // that no copy of the secret goes back to the allocator uncleared.
      const uint32_t length = plainLength - cipher.confounderLen - padLen;
      auto* out = static_cast<uint8_t*>(vem_alloc(length != 0 ? length : 1));
      if (out == nullptr) {
        rc = VEM_LSM_ERR_NO_MEMORY;
      } else {
        if (length != 0) std::memcpy(out, work + cipher.confounderLen, length);
        *secret = out;
        *secretLength = length;
      }
    }
  }

  if (work != nullptr) {
    RtlSecureZeroMemory(work, value.cipherLength);
    vem_free(work);
  }
  KSR_DestroyObject(context, value.contentKey);
  RtlSecureZeroMemory(&value, sizeof(value));
  return rc;
}

int32_t vem_lsm_unseal_secret(uint64_t context, const uint8_t* extra, uint32_t extraLength,
                              const uint8_t* sealed, uint32_t sealedLength, uint8_t** secret,
                              uint32_t* secretLength) {
  return vem_lsm__unseal_secret(context, extra, extraLength, sealed, sealedLength, secret,
                                secretLength);
}
