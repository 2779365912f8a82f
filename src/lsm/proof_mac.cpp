// The exchange's MAC routines: the HMAC-SHA1 key, signing into a host block, and verification,
// all through the provider.
#include "lsm/lsm_proof.h"
#include "platform/provider.h"
#include "platform/provider_identifiers.h"
#include "provider/ksr_stub_table.h"

namespace {

// Returns the HMAC-SHA1 mechanism without parameters.
KsrMechanism hmacMechanism() {
  return KsrMechanism{VEM_LSM_OID_HMAC_SHA1, nullptr, 0};
}

// Returns a numeric attribute template.
KsrAttribute numericTemplate(uint32_t type, uint32_t number) {
  return KsrAttribute{type, reinterpret_cast<void*>(KSR_ATTRIBUTE_NUMBER), number};
}

}  // namespace

int32_t vem_lsm__generate_mac_key(uint64_t context, uint64_t* key) {
  const KsrMechanism mechanism = hmacMechanism();
  KsrAttribute templates[3] = {
      numericTemplate(PEXA_ATTR_KEY_BITS, VEM_LSM_MAC_KEY_BITS),
      numericTemplate(PEXA_ATTR_KEY_KIND, VEM_LSM_MAC_KEY_KIND),
      numericTemplate(PEXA_ATTR_KEY_USAGE, VEM_LSM_MAC_KEY_USAGE),
  };
  uint8_t providerStatus = 0;  // the provider may set it; not read
  return KSR_GenerateKey(context, &mechanism, templates, 3, &providerStatus, key, 0xFFFFFFFFu);
}

int32_t vem_lsm__mac_sign(uint64_t context, uint64_t key, uint32_t dataLength, const uint8_t* data,
                          uint32_t* macLength, uint8_t** mac) {
  *mac = nullptr;
  *macLength = 0;
  auto* buffer = static_cast<uint8_t*>(MAF_Malloc(VEM_LSM_MAC_LENGTH));
  if (buffer == nullptr) return KOVO_ERR_NO_MEMORY;
  const KsrMechanism mechanism = hmacMechanism();
  int32_t rc = KSR_SignInit(context, &mechanism, key);
  uint32_t length = VEM_LSM_MAC_LENGTH;
  if (rc == 0) rc = KSR_Sign(context, data, dataLength, buffer, &length);
  if (rc != 0 || length > VEM_LSM_MAC_LENGTH) {
    MAF_Free(buffer);
    return rc != 0 ? rc : KSR_ERR_BAD_ARGUMENTS;
  }
  *mac = buffer;
  *macLength = length;
  return 0;
}

int32_t vem_lsm__mac_verify(uint64_t context, uint64_t key, uint32_t dataLength,
                            const uint8_t* data, uint32_t macLength, const uint8_t* mac) {
  const KsrMechanism mechanism = hmacMechanism();
  const int32_t rc = KSR_VerifyInit(context, &mechanism, key);
  if (rc != 0) return rc;
  return KSR_Verify(context, data, dataLength, mac, macLength);
}
