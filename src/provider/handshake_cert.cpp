// Certificate parts for the provider handshake: the header rule, splitting a certificate into
// its three parts, decoding a tbsCertificate and finding its key, and the signature-algorithm
// check. Every part points into the certificate; nothing is copied.
#include <cstring>

#include "provider/handshake.h"
#include "toolkit/toolkit.h"

const uint8_t ExpectedSignatureAlgId[ExpectedSignatureAlgIdLength] = {
    0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05, 0x05, 0x00};

namespace {

inline constexpr uint8_t DerSequence = 0x30;
inline constexpr uint32_t CertSlots = 3;
inline constexpr uint32_t TbsSlots = 10;
inline constexpr uint32_t TbsSlotSubjectPublicKeyInfo = 6;

// The header rule: a SEQUENCE whose whole encoding parses within length (never for 0).
bool PassesHeaderRule(const uint8_t* der, uint32_t length) {
  if (der == nullptr || length == 0 || der[0] != DerSequence) return false;
  return Tlv_EncodedLengthWithin(der, length) != 0;
}

// Decodes a tbsCertificate that passes the header rule into the cleared slots; 0 or -8.
int DecodeTbs(const uint8_t* tbs, uint32_t length, Item (&slots)[TbsSlots]) {
  std::memset(slots, 0, sizeof(slots));
  if (!PassesHeaderRule(tbs, length)) return HS_BAD_CERT;
  if (TlvTemplate_DecodeWithin(tbs, length, slots, TbsCertificateTemplate) != 0) return HS_BAD_CERT;
  return HS_OK;
}

}  // namespace

const Item* Item_Get(const uint8_t** data, uint32_t* length, const Item* item) {
  if (data != nullptr) *data = item->data;
  if (length != nullptr) *length = item->length;
  return item;
}

int Cert_Split(const uint8_t* cert, uint32_t length, const uint8_t** tbs, uint32_t* tbsLength,
               const uint8_t** sigAlg, uint32_t* sigAlgLength, const uint8_t** signature,
               uint32_t* signatureLength) {
  if (!PassesHeaderRule(cert, length)) return HS_BAD_CERT;
  Item slots[CertSlots];
  std::memset(slots, 0, sizeof(slots));
  if (TlvTemplate_DecodeWithin(cert, length, slots, CertificateTemplate) != 0) return HS_BAD_CERT;
  Item_Get(tbs, tbsLength, &slots[0]);
  Item_Get(sigAlg, sigAlgLength, &slots[1]);
  Item_Get(signature, signatureLength, &slots[2]);
  return HS_OK;
}

int Cert_CheckTbs(const uint8_t* tbs, uint32_t length) {
  Item slots[TbsSlots];
  return DecodeTbs(tbs, length, slots);
}

int Cert_CheckTbsHeader(const uint8_t* tbs, uint32_t length) {
  return PassesHeaderRule(tbs, length) ? HS_OK : HS_BAD_CERT;
}

int Cert_GetSubjectPublicKeyInfo(const uint8_t* tbs, uint32_t length, const uint8_t** spki,
                                 uint32_t* spkiLength) {
  Item slots[TbsSlots];
  int rc = DecodeTbs(tbs, length, slots);
  if (rc != HS_OK) return rc;
  Item_Get(spki, spkiLength, &slots[TbsSlotSubjectPublicKeyInfo]);
  return HS_OK;
}

int Cert_CheckSignatureAlgorithm(const uint8_t* sigAlg, uint32_t length, const void* unused) {
  (void)unused;
  if (sigAlg == nullptr) return -1;
  return Tlv_Compare(sigAlg, length, ExpectedSignatureAlgId, ExpectedSignatureAlgIdLength);
}
