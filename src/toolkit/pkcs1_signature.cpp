// The SHA-1-with-RSA signature type and its instance: a digest of the signed data, and a
// PKCS#1 block with the DigestInfo recovered with the public key or padded for the private.
#include "toolkit/ber_template.h"
#include "toolkit/der_encoder.h"
#include "toolkit/pkcs1.h"

namespace {

// Room for the digest of the signature's digest method and for a DigestInfo.
constexpr uint32_t kDigestRoom = 20;
constexpr uint32_t kResultRoom = 64;

// The signature instance behind an instance header.
SignatureInstance* AsSignature(AlgorithmInstance* instance) {
  return reinterpret_cast<SignatureInstance*>(instance);
}

// The buffers and the scratch object of one final, cleared and released on every path.
struct FinalScratch {
  uint8_t digest[kDigestRoom];
  uint8_t result[kResultRoom];
  uint8_t expected[kResultRoom];
  AlgorithmObject object{};

  FinalScratch() { AlgObjBase_Init(&object); }
  ~FinalScratch() {
    Mem_Clear(digest, sizeof(digest));
    Mem_Clear(result, sizeof(result));
    Mem_Clear(expected, sizeof(expected));
    AlgObjBase_Release(&object);
  }
  FinalScratch(const FinalScratch&) = delete;
  FinalScratch& operator=(const FinalScratch&) = delete;
};

// The DER DigestInfo {AlgorithmIdentifier of the digest, digest} into out (room 64), for a
// scratch object that holds the digest type; 0 or a code.
int EncodeDigestInfo(const SignatureInstance* s, AlgorithmObject* scratch, const uint8_t* digest,
                     uint32_t digestLength, uint8_t* out, uint32_t* written) {
  const void* algorithm = nullptr;
  int rc = s->algIdType->ops->derive(s->algIdType, &algorithm, scratch);
  if (rc != TK_OK) return rc;
  return Ber_EncodeDigestInfo(out, written, kResultRoom, static_cast<const Item*>(algorithm),
                              digest, digestLength);
}

}  // namespace

const ClassOps SignatureClassOps = {
    .signature = {SignatureInstance_Destroy, SignatureInstance_SignInit,
                  SignatureInstance_VerifyInit, SignatureInstance_Update,
                  SignatureInstance_Update, SignatureInstance_SignFinal,
                  SignatureInstance_VerifyFinal}};

const AlgorithmTypeOps Sha1WithRsaTypeOps = {AlgType_SetNoParams, Sha1WithRsaType_CreateInstance,
                                             AlgType_DeriveUnsupported};
const SignatureTypeRecord Sha1WithRsaType = {
    {&Sha1WithRsaTypeOps, ALGTYPE_ID_SHA1_WITH_RSA}, &Sha1Type, &Sha1AlgIdCodec.base};

int AlgType_Sha1WithRsa(const AlgorithmType** out) {
  *out = &Sha1WithRsaType.base;
  return 0;
}

AlgorithmInstance* Sha1WithRsaType_CreateInstance(const AlgorithmType* type,
                                                  AlgorithmObject* object) {
  const auto* t = reinterpret_cast<const SignatureTypeRecord*>(type);
  SignatureInstance* s = SignatureInstance_Construct(nullptr, t->digestType, t->algIdType);
  return s != nullptr ? &s->header : nullptr;
}

SignatureInstance* SignatureInstance_Construct(SignatureInstance* record,
                                               const AlgorithmType* digestType,
                                               const AlgorithmType* algIdType) {
  if (record == nullptr)
    record = static_cast<SignatureInstance*>(Mem_Alloc(sizeof(SignatureInstance)));
  if (record == nullptr) return nullptr;
  SignatureInstance_InitClass(&record->header);
  DigestInstance_Construct(&record->digest, digestType, nullptr);
  Pkcs1Instance_ConstructPublic(&record->publicSide);
  Pkcs1Instance_ConstructPrivate(&record->privateSide);
  record->algIdType = algIdType;
  record->header.classOps = &SignatureClassOps;
  return record;
}

// Slot 0: destroys the digest instance, then the public side, then the private side; 0.
int SignatureInstance_Destroy(AlgorithmInstance* instance) {
  SignatureInstance* s = AsSignature(instance);
  DigestInstance_Destroy(&s->digest.header);
  Pkcs1Instance_Destroy(&s->publicSide.cipher.header);
  Pkcs1Instance_Destroy(&s->privateSide.cipher.header);
  return TK_OK;
}

// Slot 1: binds the digest, then the private side for encryption; 0 or a code.
int SignatureInstance_SignInit(AlgorithmInstance* instance, KeyObject* key,
                               const MethodList* list, const CancelCheck* cancel) {
  SignatureInstance* s = AsSignature(instance);
  int rc = DigestInstance_Init(&s->digest.header, nullptr, list, cancel);
  if (rc != TK_OK) return rc;
  return Pkcs1Instance_EncryptInit(&s->privateSide.cipher.header, key, list, cancel);
}

// Slot 2: binds the digest, then the public side for decryption; 0 or a code.
int SignatureInstance_VerifyInit(AlgorithmInstance* instance, KeyObject* key,
                                 const MethodList* list, const CancelCheck* cancel) {
  SignatureInstance* s = AsSignature(instance);
  int rc = DigestInstance_Init(&s->digest.header, nullptr, list, cancel);
  if (rc != TK_OK) return rc;
  return Pkcs1Instance_DecryptInit(&s->publicSide.cipher.header, key, list, cancel);
}

// Slots 3 and 4: feeds the signed data to the digest; 0 or a code.
int SignatureInstance_Update(AlgorithmInstance* instance, const uint8_t* data, uint32_t length,
                             const CancelCheck* cancel) {
  return DigestInstance_Update(&AsSignature(instance)->digest.header, data, length, cancel);
}

// Slot 6: 0 when the signature carries, under the public key, exactly the DER DigestInfo of
// the digest of the data fed; 540 when it does not match, or the code of the step that failed.
int SignatureInstance_VerifyFinal(AlgorithmInstance* instance, const uint8_t* signature,
                                  uint32_t signatureLength, AlgorithmObject* random,
                                  const CancelCheck* cancel) {
  SignatureInstance* s = AsSignature(instance);
  FinalScratch scratch;
  uint32_t digestLength = 0;
  int rc = DigestInstance_Final(&s->digest.header, scratch.digest, &digestLength, kDigestRoom,
                                cancel);
  if (rc != TK_OK) return rc;
  AlgorithmInstance* side = &s->publicSide.cipher.header;
  uint32_t ignored = 0;
  rc = Pkcs1Instance_Accumulate(side, nullptr, &ignored, 0, signature, signatureLength, nullptr,
                                cancel);
  if (rc != TK_OK) return rc;
  uint32_t resultLength = 0;
  rc = Pkcs1Instance_DecryptFinal(side, scratch.result, &resultLength, kResultRoom, nullptr,
                                  cancel);
  if (rc == TK_ERR_ROOM) return TK_ERR_BAD_DATA;
  if (rc != TK_OK) return rc;
  Item algorithm{nullptr, 0}, digest{nullptr, 0};
  rc = Ber_DecodeDigestInfo(&algorithm, &digest, scratch.result, resultLength);
  if (rc != TK_OK) return rc;
  const Item ours{scratch.digest, digestLength};
  if (!Item_Equal(&digest, &ours)) return TK_ERR_SIGNATURE;
  rc = s->algIdType->ops->attach(s->algIdType, &scratch.object, &algorithm);
  if (rc == TK_ERR_WRONG_ALGORITHM) return TK_ERR_SIGNATURE;
  if (rc != TK_OK) return rc;
  // Only the exact DER DigestInfo is accepted: any other encoding of the same values, and any
  // bytes after it, could hide data that a forger controls.
  uint32_t expectedLength = 0;
  rc = EncodeDigestInfo(s, &scratch.object, scratch.digest, digestLength, scratch.expected,
                        &expectedLength);
  if (rc != TK_OK) return rc;
  const Item recovered{scratch.result, resultLength};
  const Item exact{scratch.expected, expectedLength};
  return Item_Equal(&recovered, &exact) ? TK_OK : TK_ERR_SIGNATURE;
}

// Slot 5: the PKCS#1 type-1 signature over the DigestInfo of the data fed, into out; 0 or the
// code of the step that failed. The random object is not used.
int SignatureInstance_SignFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel) {
  SignatureInstance* s = AsSignature(instance);
  FinalScratch scratch;
  uint32_t digestLength = 0;
  int rc = DigestInstance_Final(&s->digest.header, scratch.digest, &digestLength, kDigestRoom,
                                cancel);
  if (rc != TK_OK) return rc;
  const AlgorithmType* digestType = s->digest.binding.type;
  rc = digestType->ops->attach(digestType, &scratch.object, nullptr);
  if (rc != TK_OK) return rc;
  uint32_t written = 0;
  rc = EncodeDigestInfo(s, &scratch.object, scratch.digest, digestLength, scratch.result,
                        &written);
  if (rc != TK_OK) return rc;
  AlgorithmInstance* side = &s->privateSide.cipher.header;
  uint32_t ignored = 0;
  rc = Pkcs1Instance_Accumulate(side, nullptr, &ignored, 0, scratch.result, written, nullptr,
                                cancel);
  if (rc != TK_OK) return rc;
  return Pkcs1Instance_EncryptFinal(side, out, outLength, room, nullptr, cancel);
}
