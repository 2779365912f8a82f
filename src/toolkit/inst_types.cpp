// The plain algorithm types: raw RSA public, raw RSA private and SHA-1.
#include "toolkit/inst.h"

const AlgorithmTypeOps RawRsaTypeOps = {AlgType_SetNoParams, RawRsaType_CreateInstance,
                                        AlgType_DeriveUnsupported};
const AlgorithmTypeOps Sha1TypeOps = {AlgType_SetNoParams, Sha1Type_CreateInstance,
                                      AlgType_DeriveUnsupported};

// The two raw RSA types share one table and differ in address (and identity), so that a
// method entry for one never serves the other.
const AlgorithmType RsaPublicRawType = {&RawRsaTypeOps, ALGTYPE_ID_RSA_PUBLIC_RAW};
const AlgorithmType RsaPrivateRawType = {&RawRsaTypeOps, ALGTYPE_ID_RSA_PRIVATE_RAW};
const AlgorithmType Sha1Type = {&Sha1TypeOps, ALGTYPE_ID_SHA1};

// Writes the raw RSA public type; 0.
int AlgType_RsaPublicRaw(const AlgorithmType** out) {
  *out = &RsaPublicRawType;
  return 0;
}

// Writes the SHA-1 type; 0.
int AlgType_Sha1(const AlgorithmType** out) {
  *out = &Sha1Type;
  return 0;
}

AlgorithmInstance* RawRsaType_CreateInstance(const AlgorithmType* type, AlgorithmObject* object) {
  const void* data = nullptr;
  if (TypeDataList_Find(&object->base, &data, type) != TK_OK) return nullptr;
  CipherInstance* instance = CipherInstance_Construct(nullptr, type, data);
  return instance != nullptr ? &instance->header : nullptr;
}

AlgorithmInstance* Sha1Type_CreateInstance(const AlgorithmType* type, AlgorithmObject* object) {
  DigestInstance* instance = DigestInstance_Construct(nullptr, type, nullptr);
  return instance != nullptr ? &instance->header : nullptr;
}
