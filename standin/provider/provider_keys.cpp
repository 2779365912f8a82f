// Key generation, the partition key and the algorithm attribute of the stand-in provider.
#include <openssl/rand.h>

#include <cstring>

#include "platform/provider_identifiers.h"
#include "provider_keys.h"

namespace provider_standin {

// Returns 2 plus the short-form length byte of the DER element at bytes, or 0.
uint32_t shortElementLength(const uint8_t* bytes) {
  if (bytes == nullptr || bytes[1] >= 0x80) return 0;
  return 2u + bytes[1];
}

// Returns whether the algorithm element at bytes equals expected (both DER, short form).
bool sameAlgorithm(const uint8_t* bytes, const uint8_t* expected) {
  const uint32_t length = shortElementLength(expected);
  return bytes != nullptr && length != 0 && bytes[0] == expected[0] && bytes[1] == expected[1] &&
         std::memcmp(bytes, expected, length) == 0;
}

// Returns whether the templates are exactly the three expected numeric ones, in order.
bool templatesAre(const KsrAttribute* templates, uint32_t count,
                  const NumericTemplate (&expected)[3]) {
  if (templates == nullptr || count != 3) return false;
  for (uint32_t i = 0; i < 3; ++i) {
    if (templates[i].type != expected[i].type ||
        reinterpret_cast<uintptr_t>(templates[i].value) != KSR_ATTRIBUTE_NUMBER ||
        templates[i].length != expected[i].number) {
      return false;
    }
  }
  return true;
}

// Returns whether a mechanism carries no parameter block.
bool withoutParameters(const KsrMechanism& mechanism) {
  return mechanism.parameters == nullptr && mechanism.parameterLength == 0;
}

// Generates a key object: an HMAC-SHA1 key of 20 random bytes for hmacWithSHA1 with the MAC
// key's templates, else what the cipher's key generation makes; every generation takes a
// mechanism without parameters, a status byte and the options 0xFFFFFFFF. Returns a test's
// failure, 0 with *key, PROVIDER_ERR_BAD_HANDLE, KSR_ERR_BAD_ARGUMENTS (also for other
// templates or options), PROVIDER_ERR_BAD_MECHANISM or KSR_ERR_FAILURE.
int32_t Implementation<&KSRX_GenerateKey>::run(uint64_t client, uint64_t context,
                                               const KsrMechanism* mechanism,
                                               KsrAttribute* templates, uint32_t count,
                                               uint8_t* status, uint64_t* key,
                                               uint32_t options) {
  if (int32_t code = 0; takeOperationFailure("KSRX_GenerateKey", &code)) return code;
  if (!contextOf(client, context)) return PROVIDER_ERR_BAD_HANDLE;
  if (mechanism == nullptr || key == nullptr || status == nullptr ||
      options != GENERATE_OPTIONS || !withoutParameters(*mechanism)) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  if (!sameAlgorithm(mechanism->algorithm, VEM_LSM_OID_HMAC_SHA1)) {
    return generateCipherKey(client, context, mechanism, templates, count, key);
  }
  static constexpr NumericTemplate kMacKey[3] = {{ATTR_KEY_BITS, MAC_KEY_BITS},
                                                 {ATTR_KEY_KIND, MAC_KEY_KIND},
                                                 {ATTR_KEY_USAGE, MAC_KEY_USAGE}};
  if (!templatesAre(templates, count, kMacKey)) return KSR_ERR_BAD_ARGUMENTS;
  KeyMaterial material;
  material.kind = KeyKind::Secret;
  material.algorithmLength = sizeof VEM_LSM_OID_HMAC_SHA1;
  std::memcpy(material.algorithm, VEM_LSM_OID_HMAC_SHA1, material.algorithmLength);
  material.length = VEM_LSM_MAC_LENGTH;
  if (RAND_bytes(material.bytes, static_cast<int>(material.length)) != 1) return KSR_ERR_FAILURE;
  const uint64_t object = newKeyObject(client, context, material);
  if (object == 0) return PROVIDER_ERR_BAD_HANDLE;
  *key = object;
  return 0;
}

// Hands out the context's partition key object; the buffer (32 bytes, its length 32) is left
// as it is. Returns 0 with *key, PROVIDER_ERR_BAD_HANDLE or KSR_ERR_BAD_ARGUMENTS (also for a
// reserved word other than 0 or another buffer).
int32_t Implementation<&KSRX_GetPartitionKey>::run(uint64_t client, uint64_t context,
                                                   uint32_t reserved, uint8_t* buffer,
                                                   uint32_t* bufferLength, uint64_t* key) {
  if (key == nullptr || reserved != 0 || buffer == nullptr || bufferLength == nullptr ||
      *bufferLength != PARTITION_BUFFER_LENGTH) {
    return KSR_ERR_BAD_ARGUMENTS;
  }
  const uint64_t object = partitionKeyObject(client, context);
  if (object == 0) return PROVIDER_ERR_BAD_HANDLE;
  *key = object;
  return 0;
}

// Copies the algorithm identifier of a key object into each template of type 0x80000010 (its
// length into the template); returns a test's failure, 0, PROVIDER_ERR_BAD_HANDLE,
// KSR_ERR_BAD_ARGUMENTS (also for a buffer too small), or PROVIDER_ERR_NO_ATTRIBUTE for any
// other attribute or an object without key material.
int32_t Implementation<&KSRX_GetAttributeValue>::run(uint64_t client, uint64_t context,
                                                     uint64_t object, KsrAttribute* templates,
                                                     uint32_t count) {
  if (int32_t code = 0; takeOperationFailure("KSRX_GetAttributeValue", &code)) return code;
  KeyMaterial material;
  if (!keyOf(client, context, object, &material)) return PROVIDER_ERR_BAD_HANDLE;
  if (count != 0 && templates == nullptr) return KSR_ERR_BAD_ARGUMENTS;
  for (uint32_t i = 0; i < count; ++i) {
    KsrAttribute& attribute = templates[i];
    if (attribute.type != ATTR_KEY_ALGORITHM || material.kind == KeyKind::None) {
      return PROVIDER_ERR_NO_ATTRIBUTE;
    }
    if (attribute.value == nullptr || attribute.length < material.algorithmLength) {
      return KSR_ERR_BAD_ARGUMENTS;
    }
    std::memcpy(attribute.value, material.algorithm, material.algorithmLength);
    attribute.length = material.algorithmLength;
  }
  return 0;
}

}  // namespace provider_standin
