// Verification of the provider's answer: its layout, the challenge echo, the certificate chain
// from the embedded CA, and the record signature made with the last certificate's key. Every
// offset and length of the answer is checked in 64 bits through a bounds-checked view before
// any byte behind it is read.
#include <cstring>

#include "provider/handshake.h"
#include "provider/handshake_objects.h"
#include "toolkit/toolkit.h"

const uint8_t RecordSignaturePrefix[RecordSignaturePrefixLength] = {
    0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

// The answer as a bounded byte range; every read names its offset and width.
struct AnswerView {
  const uint8_t* data;
  uint64_t length;
};

// True when width octets at offset lie inside the answer (no overflow possible).
bool View_Fits(const AnswerView& view, uint64_t offset, uint64_t width) {
  return offset <= view.length && width <= view.length - offset;
}

// The octets at offset; only after View_Fits said they lie inside.
const uint8_t* View_At(const AnswerView& view, uint64_t offset) { return view.data + offset; }

// Reads a little-endian u32 at offset; false when it does not lie inside.
bool View_U32(const AnswerView& view, uint64_t offset, uint32_t* out) {
  if (!View_Fits(view, offset, 4)) return false;
  const uint8_t* p = View_At(view, offset);
  *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return true;
}

// Reads a little-endian u16 at offset; false when it does not lie inside.
bool View_U16(const AnswerView& view, uint64_t offset, uint16_t* out) {
  if (!View_Fits(view, offset, 2)) return false;
  const uint8_t* p = View_At(view, offset);
  *out = static_cast<uint16_t>(p[0] | p[1] << 8);
  return true;
}

// One certificate of the answer, located inside it.
struct AnswerCert {
  const uint8_t* der;
  uint32_t length;
};

// Locates certificate i through its table entry; 0 or -4 (entry or certificate outside).
int LocateCert(const AnswerView& view, uint32_t index, AnswerCert* cert) {
  const uint64_t entry =
      ResponseHeaderLength + static_cast<uint64_t>(ResponseCertEntryLength) * index;
  uint32_t offset = 0, length = 0;
  if (!View_Fits(view, entry, ResponseCertEntryLength) || !View_U32(view, entry, &offset) ||
      !View_U32(view, entry + 4, &length))
    return HS_MALFORMED;
  if (!View_Fits(view, offset, length)) return HS_MALFORMED;
  cert->der = View_At(view, offset);
  cert->length = length;
  return HS_OK;
}

// The structural checks of every certificate in the table; 0, -4, -8, 1 or -1.
int CheckCertTable(const AnswerView& view, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    AnswerCert cert{};
    int rc = LocateCert(view, i, &cert);
    if (rc != HS_OK) return rc;
    const uint8_t* tbs = nullptr;
    const uint8_t* sigAlg = nullptr;
    uint32_t tbsLength = 0, sigAlgLength = 0;
    rc = Cert_Split(cert.der, cert.length, &tbs, &tbsLength, &sigAlg, &sigAlgLength, nullptr,
                    nullptr);
    if (rc != HS_OK) return rc;
    rc = Cert_CheckTbs(tbs, tbsLength);
    if (rc != HS_OK) return rc;
    rc = Cert_CheckSignatureAlgorithm(sigAlg, sigAlgLength, nullptr);
    if (rc != 0) return rc;
    rc = Cert_CheckTbsHeader(tbs, tbsLength);
    if (rc != HS_OK) return rc;
  }
  return HS_OK;
}

// Verifies the chain from the embedded CA; 0 or -1. The last certificate's TBS comes out.
int VerifyChain(const AnswerView& view, uint32_t count, const uint8_t** lastTbs,
                uint32_t* lastTbsLength) {
  const uint8_t* issuer = handshakeRoots.caTbs;
  uint32_t issuerLength = handshakeRoots.caTbsLength;
  for (uint32_t i = 0; i < count; ++i) {
    AnswerCert cert{};
    const uint8_t* tbs = nullptr;
    const uint8_t* signature = nullptr;
    uint32_t tbsLength = 0, signatureLength = 0;
    if (LocateCert(view, i, &cert) != HS_OK ||
        Cert_Split(cert.der, cert.length, &tbs, &tbsLength, nullptr, nullptr, &signature,
                   &signatureLength) != HS_OK ||
        Cert_VerifySignature(issuer, issuerLength, tbs, tbsLength, signature, signatureLength) !=
            HS_OK)
      return HS_FAILED;
    issuer = tbs;
    issuerLength = tbsLength;
  }
  *lastTbs = issuer;
  *lastTbsLength = issuerLength;
  return HS_OK;
}

// The raw RSA public operation of the last certificate's key on the 32 signature octets;
// 0 or -1 (also when the operation does not give exactly 32 octets).
int OpenRecordSignature(const uint8_t* lastTbs, uint32_t lastTbsLength, const uint8_t* signature,
                        uint8_t (&block)[RecordSignatureLength]) {
  const uint8_t* spki = nullptr;
  uint32_t spkiLength = 0;
  KeyObjGuard key;
  AlgObjGuard rsa;
  uint32_t produced = 0, finalLength = 0;
  if (Cert_GetSubjectPublicKeyInfo(lastTbs, lastTbsLength, &spki, &spkiLength) != HS_OK ||
      Handshake_RsaKeyFromSpki(&key, spki, spkiLength) != TK_OK ||
      AlgObj_Create(&rsa.object) != TK_OK ||
      AlgObj_SetType(rsa.object, AlgType_RsaPublicRaw, nullptr) != TK_OK ||
      Decrypt_Init(rsa.object, key.object, VerifyMethodList, nullptr) != TK_OK ||
      Decrypt_Update(rsa.object, block, &produced, RecordSignatureLength, signature,
                     RecordSignatureLength, nullptr, nullptr) != TK_OK ||
      Decrypt_Final(rsa.object, block, &finalLength, RecordSignatureLength, nullptr, nullptr) !=
          TK_OK ||
      produced != RecordSignatureLength || finalLength != 0)
    return HS_FAILED;
  return HS_OK;
}

}  // namespace

int Handshake_VerifyResponse(const uint8_t* answer, uint64_t answerLength, const uint8_t* challenge,
                             ProviderSession* session) {
  if (handshakeRoots.rootsVerified == 0) return HS_FAILED;
  if (answer == nullptr || answerLength < ResponseMinimumLength || challenge == nullptr ||
      session == nullptr)
    return HS_MALFORMED;
  const AnswerView view{answer, answerLength};
  uint32_t recordOffset = 0, recordLength = 0, signatureOffset = 0;
  uint16_t certCount = 0;
  if (!View_U32(view, ResponseRecordOffsetField, &recordOffset) ||
      !View_U32(view, ResponseRecordLengthField, &recordLength) ||
      !View_U32(view, ResponseSignatureOffsetField, &signatureOffset) ||
      !View_U16(view, ResponseCertCountField, &certCount))
    return HS_MALFORMED;
  if (recordLength != SignedRecordLength) return HS_MALFORMED;
  if (!View_Fits(view, recordOffset, SignedRecordLength)) return HS_MALFORMED;
  const uint8_t* record = View_At(view, recordOffset);
  if (std::memcmp(record, challenge, ProviderChallengeLength) != 0) return HS_FAILED;
  if (certCount < ResponseMinimumCerts) return HS_MALFORMED;

  int rc = CheckCertTable(view, certCount);
  if (rc != HS_OK) return rc;
  const uint8_t* lastTbs = nullptr;
  uint32_t lastTbsLength = 0;
  if (VerifyChain(view, certCount, &lastTbs, &lastTbsLength) != HS_OK) return HS_FAILED;
  if (!View_Fits(view, signatureOffset, RecordSignatureLength)) return HS_MALFORMED;

  uint8_t block[RecordSignatureLength] = {};
  if (OpenRecordSignature(lastTbs, lastTbsLength, View_At(view, signatureOffset), block) != HS_OK)
    return HS_FAILED;
  uint8_t expected[RecordSignatureLength] = {};
  std::memcpy(expected, RecordSignaturePrefix, RecordSignaturePrefixLength);
  if (Handshake_Sha1Digest(record, SignedRecordLength, expected + RecordSignaturePrefixLength) !=
      TK_OK)
    return HS_FAILED;
  if (std::memcmp(block, expected, RecordSignatureLength) != 0) return HS_FAILED;
  std::memcpy(session, record + SessionOffsetInRecord, sizeof(ProviderSession));
  return HS_OK;
}
