// The RSA public key of a certificate as a toolkit key object, and the verification of one
// certificate's SHA-1-with-RSA signature under its issuer's key.
#include "provider/handshake.h"
#include "provider/handshake_objects.h"
#include "toolkit/toolkit.h"

int Handshake_RsaKeyFromSpki(KeyObjGuard* guard, const uint8_t* spki, uint32_t spkiLength) {
  int rc = KeyObj_Create(&guard->object);
  if (rc != TK_OK) return rc;
  const Item spkiItem = {spki, spkiLength};
  return KeyObj_SetKeyData(guard->object, KeyFormat_RsaPublicSpki, &spkiItem);
}

int Cert_VerifySignature(const uint8_t* issuerTbs, uint32_t issuerTbsLength, const uint8_t* data,
                         uint32_t dataLength, const uint8_t* signature, uint32_t signatureLength) {
  const uint8_t* spki = nullptr;
  uint32_t spkiLength = 0;
  int rc = Cert_GetSubjectPublicKeyInfo(issuerTbs, issuerTbsLength, &spki, &spkiLength);
  if (rc != HS_OK) return rc;
  KeyObjGuard key;
  rc = Handshake_RsaKeyFromSpki(&key, spki, spkiLength);
  if (rc != TK_OK) return rc;
  AlgObjGuard verifier;
  rc = AlgObj_Create(&verifier.object);
  if (rc != TK_OK) return rc;
  rc = AlgObj_SetType(verifier.object, AlgType_Sha1WithRsa, nullptr);
  if (rc != TK_OK) return rc;
  if (Verify_Init(verifier.object, key.object, VerifyMethodList, nullptr) != TK_OK ||
      Verify_Update(verifier.object, data, dataLength, nullptr) != TK_OK ||
      Verify_Final(verifier.object, signature, signatureLength, nullptr, nullptr) != TK_OK)
    return HS_FAILED;
  return HS_OK;
}
