// lsm_keyseal, sealing half: a secret protected under the partition key that the provider
// holds. A fresh content key encrypts a random confounder, the secret and padding; the content
// key is wrapped under the partition key; the content cipher's algorithm identifier, the
// wrapped key and the cipher text make up one sealed value, which any module whose provider
// holds the same partition key can unseal.
//
// Sealed value (sealLen bytes): version 1 | reserved (written 0, not examined) | the content
// cipher's algorithm identifier (DER, tag 0x06) | the wrapped content key (DER, tag 0x30) | the
// cipher text, a whole number of cipher blocks, to the end of the value.
//
// All cryptography goes through the provider call stubs; buffers come from the directory SDK's
// allocator and are cleared with RtlSecureZeroMemory before they are released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lsm/lsm_assert.h"
#include "platform/provider_identifiers.h"

// The sealed value in memory. A value built for sealing owns its cipher text (vem_alloc) and
// its content key; a decoded value points into the caller's input and owns only its content
// key.
struct vem_lsm_sealed_value {
  uint8_t version;             // 1
  uint8_t reserved;            // 0
  const uint8_t* algorithm;    // the content cipher's DER object identifier (tag 6 included)
  uint64_t contentKey;         // provider object handle, VEM_LSM_NO_KEY when there is none
  uint32_t cipherLength;       // length of the cipher text in bytes
  const uint8_t* cipher;       // the cipher text
};
static_assert(sizeof(vem_lsm_sealed_value) == 40);
static_assert(offsetof(vem_lsm_sealed_value, algorithm) == 8);
static_assert(offsetof(vem_lsm_sealed_value, contentKey) == 16);
static_assert(offsetof(vem_lsm_sealed_value, cipherLength) == 24);
static_assert(offsetof(vem_lsm_sealed_value, cipher) == 32);

// The provider object handle that stands for no key.
inline constexpr uint64_t VEM_LSM_NO_KEY = UINT64_MAX;
// The version byte of a sealed value.
inline constexpr uint8_t VEM_LSM_SEALED_VERSION = 1;

// Numeric attributes of a content key: its kind and its usage flags (its size in bits is the
// algorithm's key size).
inline constexpr uint32_t VEM_LSM_CONTENT_KEY_KIND = 8;
inline constexpr uint32_t VEM_LSM_CONTENT_KEY_USAGE = 0x110000;

// Capacity of the buffer that receives a wrapped content key.
inline constexpr uint32_t VEM_LSM_WRAPPED_CONTENT_KEY_ROOM = 1024;

// Codes of the sealing routines. Provider codes and the wrapping routine's codes are passed on.
// VEM_LSM_ERR_NO_KEY_SIZE: the cipher's information is unusable (0 key bits, or a block length
// of 0, which the routines could not divide by).
inline constexpr int32_t VEM_LSM_ERR_NO_KEY_SIZE = -1401;
inline constexpr int32_t VEM_LSM_ERR_MALFORMED = -1403;    // short value, wrong tag, bad length
inline constexpr int32_t VEM_LSM_ERR_NO_BYTES = -1417;     // no bytes where an element begins
inline constexpr int32_t VEM_LSM_ERR_BAD_CIPHER = -1419;   // cipher text or padding unusable
inline constexpr int32_t VEM_LSM_ERR_NO_MEMORY = -1431;    // an allocation failed
inline constexpr int32_t VEM_LSM_ERR_BAD_VERSION = -1461;  // a version other than 1

// ---- Sealing and unsealing ------------------------------------------------------------------

// Seals a secret with aes256-CBC under the partition key: vem_lsm__seal_secret with
// VEM_LSM_OID_AES256_CBC. Returns 0 or a code.
int32_t vem_lsm_seal_secret(uint64_t context, const uint8_t* extra, uint32_t extraLength,
                            const uint8_t* secret, uint32_t secretLength, uint8_t** sealed,
                            uint32_t* sealedLength);
// Unseals a sealed value: vem_lsm__unseal_secret unchanged. Returns 0 or a code.
int32_t vem_lsm_unseal_secret(uint64_t context, const uint8_t* extra, uint32_t extraLength,
                              const uint8_t* sealed, uint32_t sealedLength, uint8_t** secret,
                              uint32_t* secretLength);

// Seals a secret with the content cipher named by algorithm: confounder || secret || padding in a
// work buffer, encrypted with a new content key, encoded as the sealed value; the extra parameter
// (or null) goes to the cipher as its second parameter. On success *sealed (vem_alloc, the
// caller's) and *sealedLength hold the sealed value; on failure they are null and 0. Returns 0, the
// provider's or the wrapping's code, VEM_LSM_ERR_NO_KEY_SIZE or VEM_LSM_ERR_NO_MEMORY (also for a
// secret too long for a sealed value). The work buffer is cleared before it is freed and the
// content key is destroyed on every path.
int32_t vem_lsm__seal_secret(uint64_t context, const uint8_t* algorithm, const uint8_t* extra,
                             uint32_t extraLength, const uint8_t* secret, uint32_t secretLength,
                             uint8_t** sealed, uint32_t* sealedLength);
// Unseals a sealed value with the same extra parameter it was sealed with: decodes it, decrypts its
// cipher text into a work buffer and hands out the secret between confounder and padding. On
// success *secret (vem_alloc, the caller's, of the secret's length) and *secretLength hold the
// secret; on failure they are null and 0. Returns 0, the decoder's, provider's or unwrapping's
// code, VEM_LSM_ERR_NO_KEY_SIZE, VEM_LSM_ERR_BAD_CIPHER or VEM_LSM_ERR_NO_MEMORY. The work buffer
// is cleared before it is freed and the content key is destroyed on every path.
int32_t vem_lsm__unseal_secret(uint64_t context, const uint8_t* extra, uint32_t extraLength,
                               const uint8_t* sealed, uint32_t sealedLength, uint8_t** secret,
                               uint32_t* secretLength);

// ---- The sealed value -----------------------------------------------------------------------

// Serialises a value built for sealing into a new vem_alloc block (*data, the caller's) of *length
// bytes: version, reserved, the algorithm identifier (of the length the provider's information
// gives), the content key wrapped under the partition key (into a 1024-byte buffer first) and the
// cipher text; on failure null and 0. Returns 0, the provider's or the wrapping's code, or
// VEM_LSM_ERR_NO_MEMORY (also for a value too long for a 32-bit length).
int32_t vem_lsm__encode_sealed_value(uint64_t context, const vem_lsm_sealed_value* value,
                                     uint32_t* length, uint8_t** data);
// Takes a sealed value apart into *value, which then points into data: version and reserved, the
// algorithm identifier (tag 0x06, known to the provider), the wrapped content key (tag 0x30),
// unwrapped under the partition key into the record, and the cipher text (the rest). On failure no
// content key is left (VEM_LSM_NO_KEY). Returns 0 or a code. The caller destroys the content key
// (KSR_DestroyObject) of a decoded value.
int32_t vem_lsm__decode_sealed_value(uint64_t context, uint32_t length, const uint8_t* data,
                                     vem_lsm_sealed_value* value);
// Releases what a value built for sealing owns: destroys its content key if there is one, clears
// its cipher text over cipherLength and frees it, then clears the record (whose storage is the
// caller's).
void vem_lsm__free_sealed_value(uint64_t context, vem_lsm_sealed_value* value);
// Reads the header of a DER element with the expected tag from available bytes: the tag byte, then
// a short-form length or a long-form count of big-endian length bytes; *elementLength receives the
// whole element's length, header included (whether it fits is the caller's check). Returns 0,
// VEM_LSM_ERR_NO_BYTES when nothing is available, or VEM_LSM_ERR_MALFORMED for a wrong tag, a
// missing length, length bytes beyond the input or a length that does not fit 32 bits.
int32_t vem_lsm__der_header(uint8_t tag, uint32_t available, const uint8_t* bytes,
                            uint32_t* elementLength);

// ---- Content keys ---------------------------------------------------------------------------

// Generates a content key for the algorithm into *key: a key of the algorithm's key size with the
// content-key attributes {20: key bits}, {21: 8}, {22: 0x110000} and no mechanism parameters; 0 or
// the provider's code.
int32_t vem_lsm__generate_content_key(uint64_t context, const uint8_t* algorithm, uint64_t* key);
// Wraps a content key under the partition key: vem_lsm__wrap_key_common unchanged.
int32_t vem_lsm__wrap_content_key(uint64_t context, uint64_t key, uint8_t* output,
                                  int32_t* outputLength);
// Unwraps a content key under the partition key: vem_lsm__unwrap_key_common unchanged.
int32_t vem_lsm__unwrap_content_key(uint64_t context, const uint8_t* wrapped, uint32_t length,
                                    uint64_t* key);

// ---- Internals shared by sealing and unsealing ----------------------------------------------

// 1024 zero bytes: the first blockLen of them are the IV of every sealing and unsealing.
extern const uint8_t vem_lsm__zero_iv[1024];

// What sealing and unsealing take from the provider's information on the content cipher.
struct VemLsmContentCipher {
  uint32_t blockLen;       // the cipher's block length in bytes (1 to 1024)
  uint32_t confounderLen;  // the key size in bits divided by 8 (rounded down), never 0
};

// Asks the provider about the content cipher (its information record of the algorithm); 0 with
// *cipher filled (the block length and the confounder length, key bits / 8), the provider's code,
// or VEM_LSM_ERR_NO_KEY_SIZE for 0 key bits or a block length of 0 (a cipher that cannot be used
// here).
int32_t vem_lsm__content_cipher(const uint8_t* algorithm, VemLsmContentCipher* cipher);
// Starts an encryption (encrypt true) or a decryption with the content key: the mechanism is the
// algorithm with a 56-byte parameter block holding the first blockLen bytes of the zero IV and,
// when extra is not null, the extra parameter behind it. Returns 0 or the provider's code.
int32_t vem_lsm__start_content_cipher(uint64_t context, const uint8_t* algorithm,
                                      uint32_t blockLen, const uint8_t* extra,
                                      uint32_t extraLength, uint64_t key, bool encrypt);

// Checks an invariant of lsm_keyseal, named by text; stops the process when it does not hold.
#define KEYSEAL_ASSERT(expression, text)                                                   \
  ((expression) ? static_cast<void>(0)                                                     \
                : vem_lsm__assert_failed("lsm_keyseal", (text), __FILE__, __LINE__, __func__))
