// Content keys of sealed values: made by the provider for the content cipher, and wrapped and
// unwrapped under the partition key with the key routines of the proof exchange.
#include "lsm/lsm_keyseal.h"
#include "lsm/lsm_proof.h"
#include "platform/provider.h"
#include "platform/provider_identifiers.h"
#include "provider/ksr_stub_table.h"

int32_t vem_lsm__generate_content_key(uint64_t context, const uint8_t* algorithm, uint64_t* key) {
  KsrAlgorithmInfo info = {};
  const int32_t rc = KSR_GetAlgorithmInfo(algorithm, &info);
  if (rc != 0) return rc;
  const uintptr_t number = KSR_ATTRIBUTE_NUMBER;
  KsrAttribute templates[3] = {
      {PEXA_ATTR_KEY_BITS, reinterpret_cast<void*>(number), info.keyBits},
      {PEXA_ATTR_KEY_KIND, reinterpret_cast<void*>(number), VEM_LSM_CONTENT_KEY_KIND},
      {PEXA_ATTR_KEY_USAGE, reinterpret_cast<void*>(number), VEM_LSM_CONTENT_KEY_USAGE},
  };
  const KsrMechanism mechanism = {algorithm, nullptr, 0};
  uint8_t status = 0;  // the provider may set it; not read
  return KSR_GenerateKey(context, &mechanism, templates, 3, &status, key, 0xFFFFFFFFu);
}

int32_t vem_lsm__wrap_content_key(uint64_t context, uint64_t key, uint8_t* output,
                                  int32_t* outputLength) {
  return vem_lsm__wrap_key_common(context, key, output, outputLength);
}

int32_t vem_lsm__unwrap_content_key(uint64_t context, const uint8_t* wrapped, uint32_t length,
                                    uint64_t* key) {
  return vem_lsm__unwrap_key_common(context, wrapped, length, key);
}
