// PKCS#1 v1.5: the padding cipher instance over raw RSA, the SHA-1-with-RSA signature type and
// its instance, the AlgorithmIdentifier type of SHA-1 with its NULL-parameters codec, and the
// method list that verification uses.
#pragma once

#include "toolkit/inst.h"

struct Pkcs1Instance;

// Padding operations of one side of a PKCS#1 instance.
struct PaddingOps {
  // Frames the accumulated bytes into a full block; 0 or a toolkit code.
  int (*pad)(Pkcs1Instance* instance, AlgorithmObject* random, const CancelCheck* cancel);
  // Finds the data in the first length bytes of the block; 0 or 524.
  int (*strip)(Pkcs1Instance* instance, Item* out, uint32_t length);
};
static_assert(sizeof(PaddingOps) == 16 && offsetof(PaddingOps, strip) == 8);

// A raw cipher instance that buffers one block and pads or strips it.
struct Pkcs1Instance {
  CipherInstance cipher;      // cipher class tag, Pkcs1ClassOps, binding of the raw method
  uint8_t* block;             // owned; NULL until the first init
  uint32_t blockSize;         // k, the bound modulus length; 0 before init
  uint32_t filled;            // bytes accumulated since init or the last final
  uint32_t room;              // k - 11 after an encrypt init, k after a decrypt init
  const PaddingOps* padding;
};
static_assert(sizeof(Pkcs1Instance) == 112 && offsetof(Pkcs1Instance, block) == 80 &&
              offsetof(Pkcs1Instance, blockSize) == 88 && offsetof(Pkcs1Instance, filled) == 92 &&
              offsetof(Pkcs1Instance, room) == 96 && offsetof(Pkcs1Instance, padding) == 104);

// The SHA-1-with-RSA signature instance.
struct SignatureInstance {
  AlgorithmInstance header;          // signature class tag, SignatureClassOps
  DigestInstance digest;             // the digest of the signed data
  Pkcs1Instance publicSide;          // RsaPublicRawType, type-2 pad, type-1 strip
  Pkcs1Instance privateSide;         // RsaPrivateRawType, type-1 pad, type-2 strip
  const AlgorithmType* algIdType;    // the digest's AlgorithmIdentifier codec
};
static_assert(offsetof(SignatureInstance, digest) == 16 &&
              offsetof(SignatureInstance, publicSide) == 88 &&
              offsetof(SignatureInstance, privateSide) == 200 &&
              offsetof(SignatureInstance, algIdType) == 312 && sizeof(SignatureInstance) == 320);

// A signature type: the type record, its digest type and its AlgorithmIdentifier type.
struct SignatureTypeRecord {
  AlgorithmType base;
  const AlgorithmType* digestType;
  const AlgorithmType* algIdType;
};
static_assert(sizeof(SignatureTypeRecord) == 32 &&
              offsetof(SignatureTypeRecord, digestType) == 16 &&
              offsetof(SignatureTypeRecord, algIdType) == 24);

struct AlgIdCodecRecord;

// A parameter codec of an AlgorithmIdentifier type.
struct ParamsCodec {
  // Checks the parameters element and records the parent type in the object; 0 or a code.
  int (*decode)(const AlgIdCodecRecord* codec, AlgorithmObject* object, const Item* parameters);
  // A newly allocated parameters element in *out (the caller frees it); 0 or a code.
  int (*encode)(const AlgIdCodecRecord* codec, Item* out, AlgorithmObject* object);
};
static_assert(sizeof(ParamsCodec) == 16 && offsetof(ParamsCodec, encode) == 8);

// An algorithm type that stands for a digest written as a DER AlgorithmIdentifier.
struct AlgIdCodecRecord {
  AlgorithmType base;          // AlgIdCodecOps
  const uint8_t* oid;          // OID content octets, without tag and length
  uint32_t oidLength;
  const ParamsCodec* params;
  const AlgorithmType* parent;  // the digest type the identifier names
};
static_assert(sizeof(AlgIdCodecRecord) == 48 && offsetof(AlgIdCodecRecord, oid) == 16 &&
              offsetof(AlgIdCodecRecord, oidLength) == 24 &&
              offsetof(AlgIdCodecRecord, params) == 32 && offsetof(AlgIdCodecRecord, parent) == 40);

extern const PaddingOps Pkcs1PublicPadding;
extern const PaddingOps Pkcs1PrivatePadding;
extern const ClassOps Pkcs1ClassOps;
extern const ClassOps SignatureClassOps;
extern const AlgorithmTypeOps Sha1WithRsaTypeOps;
extern const AlgorithmTypeOps AlgIdCodecOps;
extern const SignatureTypeRecord Sha1WithRsaType;
extern const AlgIdCodecRecord Sha1AlgIdCodec;
extern const ParamsCodec NullParamsCodec;

// Type slot 1 of SHA-1-with-RSA: a signature instance for the type's digest and
// AlgorithmIdentifier types, or NULL.
AlgorithmInstance* Sha1WithRsaType_CreateInstance(const AlgorithmType* type,
                                                  AlgorithmObject* object);

// Builds a signature instance in record (allocated when NULL); the instance or NULL.
SignatureInstance* SignatureInstance_Construct(SignatureInstance* record,
                                               const AlgorithmType* digestType,
                                               const AlgorithmType* algIdType);
// Signature class slots 0-6.
int SignatureInstance_Destroy(AlgorithmInstance* instance);
int SignatureInstance_SignInit(AlgorithmInstance* instance, KeyObject* key,
                               const MethodList* list, const CancelCheck* cancel);
int SignatureInstance_VerifyInit(AlgorithmInstance* instance, KeyObject* key,
                                 const MethodList* list, const CancelCheck* cancel);
int SignatureInstance_Update(AlgorithmInstance* instance, const uint8_t* data, uint32_t length,
                             const CancelCheck* cancel);
int SignatureInstance_SignFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel);
int SignatureInstance_VerifyFinal(AlgorithmInstance* instance, const uint8_t* signature,
                                  uint32_t signatureLength, AlgorithmObject* random,
                                  const CancelCheck* cancel);

// PKCS#1 instances on the raw RSA public / private type (allocated when record is NULL).
Pkcs1Instance* Pkcs1Instance_ConstructPublic(Pkcs1Instance* record);
Pkcs1Instance* Pkcs1Instance_ConstructPrivate(Pkcs1Instance* record);
// A PKCS#1 instance in record over the inner raw RSA type, without padding operations.
Pkcs1Instance* Pkcs1Instance_Construct(Pkcs1Instance* record, const AlgorithmType* innerType);
// PKCS#1 cipher class slots 0-7.
int Pkcs1Instance_Destroy(AlgorithmInstance* instance);
int Pkcs1Instance_BlockLength(AlgorithmInstance* instance, uint32_t* blockLength);
int Pkcs1Instance_EncryptInit(AlgorithmInstance* instance, KeyObject* key,
                              const MethodList* list, const CancelCheck* cancel);
int Pkcs1Instance_DecryptInit(AlgorithmInstance* instance, KeyObject* key,
                              const MethodList* list, const CancelCheck* cancel);
int Pkcs1Instance_Accumulate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                             uint32_t room, const uint8_t* in, uint32_t inLength,
                             AlgorithmObject* random, const CancelCheck* cancel);
int Pkcs1Instance_EncryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                               uint32_t room, AlgorithmObject* random,
                               const CancelCheck* cancel);
int Pkcs1Instance_DecryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                               uint32_t room, AlgorithmObject* random,
                               const CancelCheck* cancel);

// Padding and stripping of block types 01 and 02.
int Pkcs1_PadType1(Pkcs1Instance* instance, AlgorithmObject* random, const CancelCheck* cancel);
int Pkcs1_PadType2(Pkcs1Instance* instance, AlgorithmObject* random, const CancelCheck* cancel);
int Pkcs1_StripType1(Pkcs1Instance* instance, Item* out, uint32_t length);
int Pkcs1_StripType2(Pkcs1Instance* instance, Item* out, uint32_t length);

// AlgorithmIdentifier type slots: check and record (0), parent's instance (1), encode (2).
int AlgIdCodec_Decode(const AlgorithmType* codec, AlgorithmObject* object,
                      const void* element);
AlgorithmInstance* AlgIdCodec_CreateInstance(const AlgorithmType* codec,
                                             AlgorithmObject* object);
int AlgIdCodec_Encode(const AlgorithmType* codec, const void** out, AlgorithmObject* object);
// NULL parameters: exactly 05 00 (524 otherwise); a new copy of 05 00 for an object that
// holds the parent type.
int NullParams_Decode(const AlgIdCodecRecord* codec, AlgorithmObject* object,
                      const Item* parameters);
int NullParams_Encode(const AlgIdCodecRecord* codec, Item* out, AlgorithmObject* object);
