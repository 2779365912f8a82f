// RSA: the object identifiers of RSA keys and the DER NULL parameters element.
#include "toolkit/rsa.h"

namespace {

const uint8_t kRsaEncryptionOid[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const uint8_t kX500RsaOid[4] = {0x55, 0x08, 0x01, 0x01};
const uint8_t kNullParams[2] = {0x05, 0x00};

}  // namespace

// rsaEncryption, 1.2.840.113549.1.1.1 (content octets only).
const Item RsaEncryptionOidItem = {kRsaEncryptionOid, sizeof(kRsaEncryptionOid)};
// X.500 rsa, 2.5.8.1.1 (content octets only).
const Item X500RsaOidItem = {kX500RsaOid, sizeof(kX500RsaOid)};
// The whole DER NULL element, as AlgorithmIdentifier parameters.
const Item NullParamsItem = {kNullParams, sizeof(kNullParams)};
