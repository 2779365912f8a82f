// Wrapping of key objects under a partition key by the stand-in provider: AES-256-CBC with the
// mechanism's IV, then an HMAC-SHA256 check over the wrapping algorithm, the IV and the cipher
// text, so that unwrapping under another partition key fails. Both keys are derived from the
// partition key. The wrapped form is a DER SEQUENCE of the wrapping algorithm's identifier and
// three OCTET STRINGs: IV, cipher text, check.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "common/byte_cursor.h"
#include "platform/provider_identifiers.h"
#include "provider_keys.h"

namespace provider_standin {
namespace {

constexpr uint32_t kIvLength = 16;
constexpr uint32_t kCheckLength = 32;
constexpr uint32_t kDerivedLength = 32;
// Plain text: the key's algorithm element and its bytes; cipher text: that, padded.
constexpr uint32_t kPlainRoom = KEY_ALGORITHM_ROOM + KEY_BYTES_ROOM;
constexpr uint32_t kCipherRoom = kPlainRoom + 16;
// Room of a whole wrapped key: SEQUENCE header, identifier, three OCTET STRINGs.
constexpr uint32_t kWrappedRoom = 3 + KEY_ALGORITHM_ROOM + (2 + kIvLength) + (3 + kCipherRoom) +
                                  (2 + kCheckLength);

// A partition-key algorithm and the wrapping algorithm that goes with it.
struct WrapPairing {
  const uint8_t* partition;
  const uint8_t* wrapping;
};

constexpr WrapPairing kPairings[] = {
    {PEXA_OID_DES_CBC_PAD_IV8, PEXA_OID_DES_WRAP},
    {PEXA_OID_DES_EDE3_CBC_IV8, PEXA_OID_DES_EDE3_WRAP},
    {PEXA_OID_BRT_AES256CBCPad, PEXA_OID_BRT_AES256CBCPad},
};

// Returns whether wrapping goes with the partition key's algorithm.
bool pairs(const KeyMaterial& partition, const uint8_t* wrapping) {
  for (const WrapPairing& pairing : kPairings) {
    if (sameAlgorithm(partition.algorithm, pairing.partition)) {
      return sameAlgorithm(wrapping, pairing.wrapping);
    }
  }
  return false;
}

// The two keys derived from a partition key; cleared when they go.
struct WrapKeys {
  uint8_t cipher[kDerivedLength];
  uint8_t check[kDerivedLength];
  // Clears both keys.
  ~WrapKeys() { OPENSSL_cleanse(this, sizeof *this); }
};

// Derives the cipher and check keys from the partition key; returns whether OpenSSL did.
bool deriveKeys(const KeyMaterial& partition, WrapKeys* keys) {
  static constexpr char kCipherLabel[] = "stand-in wrap: cipher";
  static constexpr char kCheckLabel[] = "stand-in wrap: check";
  unsigned int length = 0;
  return HMAC(EVP_sha256(), partition.bytes, static_cast<int>(partition.length),
              reinterpret_cast<const uint8_t*>(kCipherLabel), sizeof kCipherLabel - 1,
              keys->cipher, &length) != nullptr &&
         HMAC(EVP_sha256(), partition.bytes, static_cast<int>(partition.length),
              reinterpret_cast<const uint8_t*>(kCheckLabel), sizeof kCheckLabel - 1, keys->check,
              &length) != nullptr;
}

// Computes the check over the wrapping algorithm, the IV and the cipher text; returns whether
// OpenSSL did.
bool computeCheck(const WrapKeys& keys, const uint8_t* wrapping, uint32_t wrappingLength,
                  const uint8_t* iv, const uint8_t* cipher, uint32_t cipherLength,
                  uint8_t* check) {
  uint8_t input[KEY_ALGORITHM_ROOM + kIvLength + kCipherRoom];
  if (wrappingLength > KEY_ALGORITHM_ROOM || cipherLength > kCipherRoom) return false;
  std::memcpy(input, wrapping, wrappingLength);
  std::memcpy(input + wrappingLength, iv, kIvLength);
  std::memcpy(input + wrappingLength + kIvLength, cipher, cipherLength);
  unsigned int length = 0;
  return HMAC(EVP_sha256(), keys.check, kDerivedLength, input,
              wrappingLength + kIvLength + cipherLength, check, &length) != nullptr &&
         length == kCheckLength;
}

// Runs AES-256-CBC with padding over input into output (room kCipherRoom); returns the output
// length, or -1 when OpenSSL fails (a bad padding when decrypting).
int crypt(bool encrypt, const WrapKeys& keys, const uint8_t* iv, const uint8_t* input,
          uint32_t inputLength, uint8_t* output) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return -1;
  int length = 0;
  int last = 0;
  const bool done =
      EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, keys.cipher, iv, encrypt ? 1 : 0) ==
          1 &&
      EVP_CipherUpdate(context, output, &length, input, static_cast<int>(inputLength)) == 1 &&
      EVP_CipherFinal_ex(context, output + length, &last) == 1;
  EVP_CIPHER_CTX_free(context);
  return done ? length + last : -1;
}

// Returns the 16-byte IV of a wrapping mechanism, whose parameter block must be 32 bytes of
// one entry, the IV; null for any other block.
const uint8_t* findIv(const KsrMechanism& mechanism) {
  if (mechanism.parameters == nullptr || mechanism.parameterLength != WRAP_PARAMETER_LENGTH) {
    return nullptr;
  }
  uint64_t count = 0;
  std::memcpy(&count, mechanism.parameters, sizeof count);
  KsrParameter entry = {};
  std::memcpy(&entry, static_cast<const uint8_t*>(mechanism.parameters) + sizeof count,
              sizeof entry);
  if (count != 1 || entry.type != PARAM_IV || entry.length != kIvLength ||
      entry.value == nullptr) {
    return nullptr;
  }
  return static_cast<const uint8_t*>(entry.value);
}

// Appends a DER header (tag, length below 256) at *at; returns the position behind it.
uint8_t* putHeader(uint8_t* at, uint8_t tag, uint32_t length) {
  *at++ = tag;
  if (length >= 0x80) *at++ = 0x81;
  *at++ = static_cast<uint8_t>(length);
  return at;
}

// Appends a DER element (tag, content below 256 bytes) at *at; returns the position behind it.
uint8_t* putElement(uint8_t* at, uint8_t tag, const uint8_t* content, uint32_t length) {
  at = putHeader(at, tag, length);
  std::memcpy(at, content, length);
  return at + length;
}

// Reads a DER element of the tag (short or one-byte long length) from the cursor; returns
// whether it was whole, with its content and length.
bool takeElement(ByteCursor* cursor, uint8_t tag, const uint8_t** content, uint32_t* length) {
  uint8_t got = 0;
  uint8_t first = 0;
  if (!Cursor_Take(cursor, &got) || got != tag || !Cursor_Take(cursor, &first)) return false;
  uint32_t value = first;
  if (first == 0x81) {
    uint8_t next = 0;
    if (!Cursor_Take(cursor, &next) || next < 0x80) return false;
    value = next;
  } else if (first >= 0x80) {
    return false;
  }
  *content = cursor->data;
  *length = value;
  return Cursor_Skip(cursor, value);
}

// Reads a whole DER element (header included) of the tag; returns whether it was whole.
bool takeWholeElement(ByteCursor* cursor, uint8_t tag, const uint8_t** element, uint32_t* length) {
  const uint8_t* start = cursor->data;
  const uint8_t* content = nullptr;
  uint32_t contentLength = 0;
  if (!takeElement(cursor, tag, &content, &contentLength)) return false;
  *element = start;
  *length = static_cast<uint32_t>(Cursor_Offset(cursor, start));
  return true;
}

// The parts of a wrapped key.
struct WrappedParts {
  const uint8_t* wrapping;
  uint32_t wrappingLength;
  const uint8_t* iv;
  const uint8_t* cipher;
  uint32_t cipherLength;
  const uint8_t* check;
};

// Takes a wrapped key apart; returns whether it has the wrapped form and nothing behind it.
bool parseWrapped(const uint8_t* wrapped, uint32_t length, WrappedParts* parts) {
  ByteCursor outer = Cursor_Make(wrapped, length);
  const uint8_t* content = nullptr;
  uint32_t contentLength = 0;
  if (!takeElement(&outer, 0x30, &content, &contentLength) || outer.left != 0) return false;
  ByteCursor inner = Cursor_Make(content, contentLength);
  uint32_t ivLength = 0;
  uint32_t checkLength = 0;
  return takeWholeElement(&inner, 0x06, &parts->wrapping, &parts->wrappingLength) &&
         takeElement(&inner, 0x04, &parts->iv, &ivLength) && ivLength == kIvLength &&
         takeElement(&inner, 0x04, &parts->cipher, &parts->cipherLength) &&
         parts->cipherLength <= kCipherRoom &&
         takeElement(&inner, 0x04, &parts->check, &checkLength) && checkLength == kCheckLength &&
         inner.left == 0;
}

// Rebuilds a key's material from the plain text (its algorithm element, then its bytes);
// returns whether the plain text has that form.
bool parsePlain(const uint8_t* plain, uint32_t length, KeyMaterial* key) {
  ByteCursor cursor = Cursor_Make(plain, length);
  const uint8_t* algorithm = nullptr;
  uint32_t algorithmLength = 0;
  if (!takeWholeElement(&cursor, 0x06, &algorithm, &algorithmLength) ||
      algorithmLength > KEY_ALGORITHM_ROOM || cursor.left == 0 || cursor.left > KEY_BYTES_ROOM) {
    return false;
  }
  key->kind = KeyKind::Secret;
  std::memcpy(key->algorithm, algorithm, algorithmLength);
  key->algorithmLength = algorithmLength;
  std::memcpy(key->bytes, cursor.data, cursor.left);
  key->length = static_cast<uint32_t>(cursor.left);
  return true;
}

}  // namespace

// Wraps a secret key object under the context's partition key with the mechanism that goes
// with the partition key's algorithm; returns 0 with the wrapped form in output and its
// length, PROVIDER_ERR_BAD_HANDLE, KSR_ERR_BAD_ARGUMENTS (also for an output too small, with
// the length needed, for a reserved argument other than 0 and null, or for a parameter block
// other than the IV's), PROVIDER_ERR_BAD_MECHANISM, or KSR_ERR_FAILURE.
int32_t Implementation<&KSRX_WrapKey>::run(uint64_t client, uint64_t context,
                                           const KsrMechanism* mechanism, uint32_t reserved,
                                           void* reservedPointer, uint64_t wrappingKey,
                                           uint64_t key, uint8_t* output,
                                           uint32_t* outputLength) {
  KeyMaterial partition;
  KeyMaterial secret;
  if (!keyOf(client, context, wrappingKey, &partition) || !keyOf(client, context, key, &secret)) {
    return PROVIDER_ERR_BAD_HANDLE;
  }
  if (mechanism == nullptr || outputLength == nullptr || reserved != 0 ||
      reservedPointer != nullptr) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  if (partition.kind != KeyKind::Partition || secret.kind != KeyKind::Secret ||
      !pairs(partition, mechanism->algorithm)) {
    return PROVIDER_ERR_BAD_MECHANISM;
  }
  const uint8_t* iv = findIv(*mechanism);
  if (iv == nullptr) return KSR_ERR_BAD_ARGUMENTS;

  WrapKeys keys;
  uint8_t plain[kPlainRoom];
  std::memcpy(plain, secret.algorithm, secret.algorithmLength);
  std::memcpy(plain + secret.algorithmLength, secret.bytes, secret.length);
  uint8_t cipher[kCipherRoom];
  const int cipherLength = deriveKeys(partition, &keys)
                               ? crypt(true, keys, iv, plain, secret.algorithmLength + secret.length,
                                       cipher)
                               : -1;
  OPENSSL_cleanse(plain, sizeof plain);
  const uint32_t wrappingLength = shortElementLength(mechanism->algorithm);
  uint8_t check[kCheckLength];
  if (cipherLength < 0 || !computeCheck(keys, mechanism->algorithm, wrappingLength, iv, cipher,
                                        static_cast<uint32_t>(cipherLength), check)) {
    return KSR_ERR_FAILURE;
  }

  uint8_t content[kWrappedRoom];
  uint8_t* at = content;
  std::memcpy(at, mechanism->algorithm, wrappingLength);
  at += wrappingLength;
  at = putElement(at, 0x04, iv, kIvLength);
  at = putElement(at, 0x04, cipher, static_cast<uint32_t>(cipherLength));
  at = putElement(at, 0x04, check, kCheckLength);
  const auto contentLength = static_cast<uint32_t>(at - content);
  const uint32_t needed = contentLength + (contentLength >= 0x80 ? 3 : 2);
  if (output == nullptr || *outputLength < needed) {
    *outputLength = needed;
    return KSR_ERR_BAD_ARGUMENTS;
  }
  putElement(output, 0x30, content, contentLength);
  *outputLength = needed;
  return 0;
}

// Unwraps a wrapped key under the context's partition key into a new secret key object;
// returns 0 with *key, PROVIDER_ERR_BAD_HANDLE, KSR_ERR_BAD_ARGUMENTS, PROVIDER_ERR_UNWRAP for
// bytes that are not a wrapped key of this partition key, or KSR_ERR_FAILURE.
int32_t Implementation<&KSRX_UnwrapKey>::run(uint64_t client, uint64_t context,
                                             uint64_t unwrappingKey, const uint8_t* wrapped,
                                             uint32_t wrappedLength, uint64_t* key) {
  KeyMaterial partition;
  if (!keyOf(client, context, unwrappingKey, &partition)) return PROVIDER_ERR_BAD_HANDLE;
  if (key == nullptr || (wrapped == nullptr && wrappedLength != 0)) return KSR_ERR_BAD_ARGUMENTS;
  WrappedParts parts = {};
  if (partition.kind != KeyKind::Partition || !parseWrapped(wrapped, wrappedLength, &parts) ||
      !pairs(partition, parts.wrapping)) {
    return PROVIDER_ERR_UNWRAP;
  }
  WrapKeys keys;
  uint8_t check[kCheckLength];
  if (!deriveKeys(partition, &keys) ||
      !computeCheck(keys, parts.wrapping, parts.wrappingLength, parts.iv, parts.cipher,
                    parts.cipherLength, check)) {
    return KSR_ERR_FAILURE;
  }
  if (CRYPTO_memcmp(check, parts.check, kCheckLength) != 0) return PROVIDER_ERR_UNWRAP;

  uint8_t plain[kCipherRoom + 16];  // OpenSSL's room for a decryption: input plus one block
  const int plainLength = crypt(false, keys, parts.iv, parts.cipher, parts.cipherLength, plain);
  KeyMaterial secret;
  const bool parsed =
      plainLength >= 0 && parsePlain(plain, static_cast<uint32_t>(plainLength), &secret);
  OPENSSL_cleanse(plain, sizeof plain);
  if (!parsed) return PROVIDER_ERR_UNWRAP;
  const uint64_t object = newKeyObject(client, context, secret);
  if (object == 0) return PROVIDER_ERR_BAD_HANDLE;
  *key = object;
  return 0;
}

}  // namespace provider_standin
