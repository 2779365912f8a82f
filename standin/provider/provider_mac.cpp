// HMAC-SHA1 signing and verification of the stand-in provider: Init names the key, the next
// Sign or Verify of the context uses it once.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstring>

#include "platform/provider_identifiers.h"
#include "provider_keys.h"

namespace provider_standin {
namespace {

// Extra length the next signature reports (a test's faulty provider).
std::atomic<uint32_t> overstatedSignature{0};

// Starts a use of an HMAC-SHA1 key of the context with a mechanism without parameters;
// returns 0, PROVIDER_ERR_BAD_HANDLE, KSR_ERR_BAD_ARGUMENTS or PROVIDER_ERR_BAD_MECHANISM.
int32_t startMac(uint64_t client, uint64_t context, const KsrMechanism* mechanism, uint64_t key,
                 KeyUse use) {
  KeyMaterial material;
  if (!keyOf(client, context, key, &material)) return PROVIDER_ERR_BAD_HANDLE;
  if (mechanism == nullptr || !withoutParameters(*mechanism)) return KSR_ERR_BAD_ARGUMENTS;
  if (!sameAlgorithm(mechanism->algorithm, VEM_LSM_OID_HMAC_SHA1) ||
      material.kind != KeyKind::Secret ||
      !sameAlgorithm(material.algorithm, VEM_LSM_OID_HMAC_SHA1)) {
    return PROVIDER_ERR_BAD_MECHANISM;
  }
  return startKeyUse(client, context, use, key) ? 0 : PROVIDER_ERR_BAD_HANDLE;
}

// Computes the HMAC-SHA1 of data with the key started for the use into mac (20 bytes);
// returns 0, PROVIDER_ERR_NOT_STARTED, PROVIDER_ERR_BAD_HANDLE, KSR_ERR_BAD_ARGUMENTS or
// KSR_ERR_FAILURE.
int32_t computeMac(uint64_t client, uint64_t context, KeyUse use, const uint8_t* data,
                   uint32_t dataLength, uint8_t* mac) {
  uint64_t key = 0;
  if (!takeKeyUse(client, context, use, &key)) return PROVIDER_ERR_NOT_STARTED;
  KeyMaterial material;
  if (!keyOf(client, context, key, &material)) return PROVIDER_ERR_BAD_HANDLE;
  if (data == nullptr && dataLength != 0) return KSR_ERR_BAD_ARGUMENTS;
  static constexpr uint8_t kEmpty[1] = {0};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), material.bytes, static_cast<int>(material.length),
           data != nullptr ? data : kEmpty, dataLength, mac, &length) == nullptr ||
      length != VEM_LSM_MAC_LENGTH) {
    return KSR_ERR_FAILURE;
  }
  return 0;
}

}  // namespace

// Starts a signature with an HMAC-SHA1 key; returns 0 or a code of startMac.
int32_t Implementation<&KSRX_SignInit>::run(uint64_t client, uint64_t context,
                                            const KsrMechanism* mechanism, uint64_t key) {
  return startMac(client, context, mechanism, key, KeyUse::Sign);
}

// Signs data with the started key into signature (room at least 20); returns a test's failure,
// 0 with the length 20, KSR_ERR_BAD_ARGUMENTS for too little room, or a code of computeMac.
int32_t Implementation<&KSRX_Sign>::run(uint64_t client, uint64_t context, const uint8_t* data,
                                        uint32_t dataLength, uint8_t* signature,
                                        uint32_t* signatureLength) {
  if (int32_t code = 0; takeOperationFailure("KSRX_Sign", &code)) {
    uint64_t dropped = 0;
    (void)takeKeyUse(client, context, KeyUse::Sign, &dropped);
    return code;
  }
  if (signature == nullptr || signatureLength == nullptr ||
      *signatureLength < VEM_LSM_MAC_LENGTH) {
    uint64_t dropped = 0;
    (void)takeKeyUse(client, context, KeyUse::Sign, &dropped);
    return KSR_ERR_BAD_ARGUMENTS;
  }
  uint8_t mac[VEM_LSM_MAC_LENGTH];
  const int32_t rc = computeMac(client, context, KeyUse::Sign, data, dataLength, mac);
  if (rc == 0) {
    std::memcpy(signature, mac, VEM_LSM_MAC_LENGTH);
    *signatureLength = VEM_LSM_MAC_LENGTH + overstatedSignature.exchange(0);
  }
  OPENSSL_cleanse(mac, sizeof mac);
  return rc;
}

// Starts a verification with an HMAC-SHA1 key; returns 0 or a code of startMac.
int32_t Implementation<&KSRX_VerifyInit>::run(uint64_t client, uint64_t context,
                                              const KsrMechanism* mechanism, uint64_t key) {
  return startMac(client, context, mechanism, key, KeyUse::Verify);
}

// Verifies signature over data with the started key, comparing in constant time; returns 0
// exactly when it matches, PROVIDER_ERR_BAD_SIGNATURE when not, or a code of computeMac.
int32_t Implementation<&KSRX_Verify>::run(uint64_t client, uint64_t context, const uint8_t* data,
                                          uint32_t dataLength, const uint8_t* signature,
                                          uint32_t signatureLength) {
  uint8_t mac[VEM_LSM_MAC_LENGTH];
  int32_t rc = computeMac(client, context, KeyUse::Verify, data, dataLength, mac);
  if (rc == 0 && (signature == nullptr || signatureLength != VEM_LSM_MAC_LENGTH ||
                  CRYPTO_memcmp(mac, signature, VEM_LSM_MAC_LENGTH) != 0)) {
    rc = PROVIDER_ERR_BAD_SIGNATURE;
  }
  OPENSSL_cleanse(mac, sizeof mac);
  return rc;
}

}  // namespace provider_standin

// Makes the next signature report extra bytes more than it wrote.
void provider_standin_overstate_next_signature(uint32_t extra) {
  provider_standin::overstatedSignature.store(extra);
}
