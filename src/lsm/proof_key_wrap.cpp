// Wrapping and unwrapping of key objects under the provider's partition key; the wrapping
// algorithm follows the partition key's algorithm.
#include <cstring>

#include "lsm/lsm_proof.h"
#include "platform/provider.h"
#include "platform/provider_identifiers.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"
#include "toolkit/toolkit.h"

namespace {

// A known partition-key algorithm, the trace that names it and the wrapping that goes with it.
struct PartitionAlgorithm {
  const uint8_t* algorithm;
  const char* trace;
  const uint8_t* wrapping;
};

// The partition-key algorithms in the order they are compared.
constexpr PartitionAlgorithm kPartitionAlgorithms[] = {
    {PEXA_OID_DES_CBC_PAD_IV8, "vem_lsm__wrap_key_common - PEXA_OID_DES_CBC_PAD_IV8",
     PEXA_OID_DES_WRAP},
    {PEXA_OID_DES_EDE3_CBC_IV8, "vem_lsm__wrap_key_common - PEXA_OID_DES_EDE3_CBC_IV8",
     PEXA_OID_DES_EDE3_WRAP},
    {PEXA_OID_BRT_AES256CBCPad, "vem_lsm__wrap_key_common - PEXA_OID_BRT_AES256CBCPad",
     PEXA_OID_BRT_AES256CBCPad},
};

// Returns the known algorithm whose identifier the first 13 bytes of value hold, or null.
const PartitionAlgorithm* findPartitionAlgorithm(const uint8_t* value) {
  for (const PartitionAlgorithm& known : kPartitionAlgorithms) {
    if (std::memcmp(value, known.algorithm, PEXA_OID_LENGTH) == 0) return &known;
  }
  return nullptr;
}

// Asks the provider for the partition key object; returns 0 with *partitionKey, or its code.
int32_t getPartitionKey(uint64_t context, uint64_t* partitionKey) {
  uint8_t buffer[VEM_LSM_PARTITION_BUFFER_LENGTH] = {};  // the provider's; not used here
  uint32_t bufferLength = VEM_LSM_PARTITION_BUFFER_LENGTH;
  const int32_t rc = KSR_GetPartitionKey(context, 0, buffer, &bufferLength, partitionKey);
  Mem_Clear(buffer, sizeof buffer);
  return rc;
}

}  // namespace

int32_t vem_lsm__wrap_key_common(uint64_t context, uint64_t key, uint8_t* output,
                                 int32_t* outputLength) {
  DDSTrace(VEM_LSM_KEY_TRACE_LEVEL, "vem_lsm__wrap_key_common BEGIN");
  uint64_t partitionKey = PROOF_NO_HANDLE;
  int32_t rc = getPartitionKey(context, &partitionKey);
  if (rc != 0) {
    DDSTrace(VEM_LSM_KEY_TRACE_LEVEL,
             "ERROR : vem_lsm__wrap_key_common - KSR_GetPartitionKey rc = %d", rc);
    return rc;
  }

  uint8_t algorithm[VEM_LSM_ALGORITHM_BUFFER_LENGTH] = {};
  KsrAttribute attribute = {PEXA_ATTR_KEY_ALGORITHM, algorithm, VEM_LSM_ALGORITHM_BUFFER_LENGTH};
  rc = KSR_GetAttributeValue(context, partitionKey, &attribute, 1);
  if (rc != 0) {
    DDSTrace(VEM_LSM_KEY_TRACE_LEVEL,
             "ERROR : vem_lsm__wrap_key_common - KSR_GetAttributeValue rc = %d", rc);
    return rc;
  }
  const PartitionAlgorithm* known = findPartitionAlgorithm(algorithm);
  if (known == nullptr) {
    DDSTrace(VEM_LSM_KEY_TRACE_LEVEL, "ERROR : vem_lsm__wrap_key_common - E_SYSTEM_RESOURCES");
    return VEM_LSM_E_SYSTEM_RESOURCES;
  }
  DDSTrace(VEM_LSM_KEY_TRACE_LEVEL, "%s", known->trace);

  uint8_t iv[VEM_LSM_WRAP_IV_LENGTH] = {};
  rc = KSR_GetRandom(context, iv, VEM_LSM_WRAP_IV_LENGTH);
  if (rc != 0) {
    DDSTrace(VEM_LSM_KEY_TRACE_LEVEL, "ERROR : vem_lsm__wrap_key_common - KSR_GetRandom rc = %d",
             rc);
    return rc;
  }
  VemLsmParameterBlock parameters = {};
  parameters.count = 1;
  parameters.entries[0] = KsrParameter{PEXA_PARAM_IV, VEM_LSM_WRAP_IV_LENGTH, iv};
  const KsrMechanism mechanism = {known->wrapping, &parameters, VEM_LSM_WRAP_PARAMETER_LENGTH};

  const uint32_t capacity = *outputLength > 0 ? static_cast<uint32_t>(*outputLength) : 0;
  if (capacity != 0) std::memset(output, 0, capacity);
  uint32_t length = capacity;
  rc = KSR_WrapKey(context, &mechanism, 0, nullptr, partitionKey, key, output, &length);
  *outputLength = static_cast<int32_t>(length);
  Mem_Clear(iv, sizeof iv);
  return rc;
}

int32_t vem_lsm__unwrap_key_common(uint64_t context, const uint8_t* wrapped, uint32_t length,
                                   uint64_t* key) {
  uint64_t partitionKey = PROOF_NO_HANDLE;
  const int32_t rc = getPartitionKey(context, &partitionKey);
  if (rc != 0) {
    DDSTrace(VEM_LSM_KEY_TRACE_LEVEL,
             "ERROR : vem_lsm__unwrap_key_common KSR_GetPartitionKey rc = %d", rc);
    return rc;
  }
  return KSR_UnwrapKey(context, partitionKey, wrapped, length, key);
}

int32_t vem_lsm__wrap_key(uint64_t context, uint64_t key, uint8_t* output, int32_t* outputLength) {
  return vem_lsm__wrap_key_common(context, key, output, outputLength);
}

int32_t vem_lsm__unwrap_key(uint64_t context, const uint8_t* wrapped, uint32_t length,
                            uint64_t* key) {
  return vem_lsm__unwrap_key_common(context, wrapped, length, key);
}
