// The stand-in provider's key objects: the key material an object holds (cleared when the
// object goes), the partition key of each context, the key a started signature or
// verification uses, and the operations built on them (key generation, the partition key and
// its attribute, wrapping, HMAC-SHA1). Internal to the stand-in.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>

#include "provider_call.h"

namespace provider_standin {

// What a key object is.
enum class KeyKind : uint32_t {
  None,       // an object without key material
  Secret,     // a generated or unwrapped secret key
  Partition,  // the context's partition key
};

// What the provider takes from its callers, written down here on its own rather than taken
// from the system's headers, so that a wrong value in the system's calls is refused instead of
// agreed with. Numeric key attributes: size in bits, kind, usage flags.
inline constexpr uint32_t ATTR_KEY_BITS = 20;
inline constexpr uint32_t ATTR_KEY_KIND = 21;
inline constexpr uint32_t ATTR_KEY_USAGE = 22;
// The attribute of a key object that holds its algorithm identifier.
inline constexpr uint32_t ATTR_KEY_ALGORITHM = 0x80000010;
// The HMAC-SHA1 key's attribute values, and the content keys' (their size is the cipher's).
inline constexpr uint32_t MAC_KEY_BITS = 128;
inline constexpr uint32_t MAC_KEY_KIND = 8;
inline constexpr uint32_t MAC_KEY_USAGE = 0x14;
inline constexpr uint32_t CONTENT_KEY_KIND = 8;
inline constexpr uint32_t CONTENT_KEY_USAGE = 0x110000;
// The last argument of every key generation.
inline constexpr uint32_t GENERATE_OPTIONS = 0xFFFFFFFF;
// Mechanism parameters: the IV, and the sealed values' extra data.
inline constexpr uint32_t PARAM_IV = 0x80000004;
inline constexpr uint32_t PARAM_EXTRA = 0x80000007;
// Lengths of the parameter blocks: the wrapping's (a count and one entry) and the content
// ciphers' (a count and room for three entries).
inline constexpr uint32_t WRAP_PARAMETER_LENGTH = 32;
inline constexpr uint32_t CIPHER_PARAMETER_LENGTH = 56;
// Length of the buffer handed to KSRX_GetPartitionKey.
inline constexpr uint32_t PARTITION_BUFFER_LENGTH = 32;

// One numeric attribute template a key generation must carry.
struct NumericTemplate {
  uint32_t type;
  uint32_t number;
};
// Returns whether the templates are exactly the three expected numeric ones, in order.
bool templatesAre(const KsrAttribute* templates, uint32_t count,
                  const NumericTemplate (&expected)[3]);
// Returns whether a mechanism carries no parameters.
bool withoutParameters(const KsrMechanism& mechanism);

// Room for an algorithm identifier and for key bytes.
inline constexpr uint32_t KEY_ALGORITHM_ROOM = 32;
inline constexpr uint32_t KEY_BYTES_ROOM = 64;

// The key material of an object: its algorithm identifier (a DER element) and its bytes.
// Every copy clears itself when it goes.
struct KeyMaterial {
  KeyKind kind = KeyKind::None;
  uint8_t algorithm[KEY_ALGORITHM_ROOM] = {};
  uint32_t algorithmLength = 0;
  uint8_t bytes[KEY_BYTES_ROOM] = {};
  uint32_t length = 0;

  KeyMaterial() = default;
  KeyMaterial(const KeyMaterial&) = default;
  KeyMaterial& operator=(const KeyMaterial&) = default;
  // Clears the algorithm and the key bytes.
  ~KeyMaterial() { OPENSSL_cleanse(this, sizeof *this); }
};

// The operation a started key use belongs to.
enum class KeyUse : uint32_t { Sign, Verify, Count };

// Makes a key object with the material in the client's context; returns its handle, or 0 when
// the context is not the client's.
uint64_t newKeyObject(uint64_t client, uint64_t context, const KeyMaterial& key);
// Copies the material of an object of the client's context into *key; false when there is no
// such object.
bool keyOf(uint64_t client, uint64_t context, uint64_t object, KeyMaterial* key);
// Returns the context's partition key object, made on first use from the partition key that
// the creating thread had set when the context was opened; 0 for a context not the client's.
uint64_t partitionKeyObject(uint64_t client, uint64_t context);
// Remembers the key object a started signature or verification of the context uses; false for
// a context not the client's.
bool startKeyUse(uint64_t client, uint64_t context, KeyUse use, uint64_t object);
// Takes (and forgets) the key object started for a use of the context; false when none was.
bool takeKeyUse(uint64_t client, uint64_t context, KeyUse use, uint64_t* object);

// Takes the failure a test set for the next call of the named operation; returns whether there
// was one, with its code in *code.
bool takeOperationFailure(const char* operation, int32_t* code);

// Returns the length of a DER element with a short-form length at bytes (0 for a null pointer
// or a long-form length).
uint32_t shortElementLength(const uint8_t* bytes);
// Returns whether the algorithm element at bytes is the expected one.
bool sameAlgorithm(const uint8_t* bytes, const uint8_t* expected);

// Generates the key object of a mechanism other than hmacWithSHA1 (the content ciphers'
// key generation, provider_cipher.cpp); returns 0 with *key, or a provider code.
int32_t generateCipherKey(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                          KsrAttribute* templates, uint32_t count, uint64_t* key);

// The operations with a real implementation in provider_keys.cpp and provider_mac.cpp.
template <>
struct Implementation<&KSRX_GenerateKey> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                     KsrAttribute* templates, uint32_t count, uint8_t* status, uint64_t* key,
                     uint32_t options);
};
template <>
struct Implementation<&KSRX_GetPartitionKey> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, uint32_t reserved, uint8_t* buffer,
                     uint32_t* bufferLength, uint64_t* key);
};
template <>
struct Implementation<&KSRX_GetAttributeValue> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, uint64_t object, KsrAttribute* templates,
                     uint32_t count);
};
template <>
struct Implementation<&KSRX_WrapKey> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                     uint32_t reserved, void* reservedPointer, uint64_t wrappingKey, uint64_t key,
                     uint8_t* output, uint32_t* outputLength);
};
template <>
struct Implementation<&KSRX_UnwrapKey> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, uint64_t unwrappingKey,
                     const uint8_t* wrapped, uint32_t wrappedLength, uint64_t* key);
};
template <>
struct Implementation<&KSRX_SignInit> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                     uint64_t key);
};
template <>
struct Implementation<&KSRX_Sign> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const uint8_t* data, uint32_t dataLength,
                     uint8_t* signature, uint32_t* signatureLength);
};
template <>
struct Implementation<&KSRX_VerifyInit> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                     uint64_t key);
};
template <>
struct Implementation<&KSRX_Verify> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const uint8_t* data, uint32_t dataLength,
                     const uint8_t* signature, uint32_t signatureLength);
};

}  // namespace provider_standin
