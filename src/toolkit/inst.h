// Public-key toolkit: algorithm instances, their class tags and class operations, the method
// contract (MethodOps), the method binding walk, and the three plain algorithm types (raw RSA
// public, raw RSA private, SHA-1).
#pragma once

#include "toolkit/toolkit_internal.h"

// ---------------------------------------------------------------------------------------------
// The method contract
// ---------------------------------------------------------------------------------------------

// The method's private context as this layer holds it: sized, cleared and freed here.
struct MethodContext {
  void* ctx;                   // the method's context block, or NULL
  uint32_t size;               // bytes of that block
  void (*release)(void* ctx);  // run before the block is resized or freed, or NULL
};
static_assert(sizeof(MethodContext) == 24 && offsetof(MethodContext, size) == 8 &&
              offsetof(MethodContext, release) == 16);

// Slot types of the two kinds of method. Every slot returns a method code (0 for success).
using MethodCipherContextSizeFn = int (*)(uint32_t* size, const void* keyData,
                                          const void* typeData);
using MethodDigestContextSizeFn = int (*)(uint32_t* size, const void* typeData);
using MethodCipherInitFn = int (*)(void* ctx, const void* keyData, const void* typeData,
                                   uint32_t methodArgument, const CancelCheck* cancel);
using MethodDigestInitFn = int (*)(void* ctx, const void* typeData, const CancelCheck* cancel);
using MethodCipherUpdateFn = int (*)(void* ctx, uint8_t* out, uint32_t* outLength,
                                     uint32_t room, const uint8_t* in, uint32_t inLength,
                                     const CancelCheck* cancel);
using MethodDigestUpdateFn = int (*)(void* ctx, const uint8_t* data, uint32_t length,
                                     const CancelCheck* cancel);
using MethodFinalFn = int (*)(void* ctx, uint8_t* out, uint32_t* outLength, uint32_t room,
                              const CancelCheck* cancel);
using MethodCipherOwnFn = int (*)(void* ctx, uint32_t* out, uint32_t inLength);
using MethodDigestOwnFn = int (*)(void* ctx, uint32_t* out);
using MethodBlockLengthFn = int (*)(void* ctx, uint32_t* blockLength);
using MethodInstallReleaseFn = int (*)(MethodContext* context);

// The seven slots of a method. A method is of the cipher kind or of the digest kind; the
// slots whose arguments differ hold the member of the method's kind.
struct MethodOps {
  union {
    MethodCipherContextSizeFn cipher;
    MethodDigestContextSizeFn digest;
  } contextSize;  // 0
  union {
    MethodCipherInitFn cipher;
    MethodDigestInitFn digest;
  } init;  // 1
  union {
    MethodCipherUpdateFn cipher;
    MethodDigestUpdateFn digest;
  } update;              // 2
  MethodFinalFn finish;  // 3
  union {
    MethodCipherOwnFn cipher;  // RSA: output length
    MethodDigestOwnFn digest;  // SHA-1: digest length
  } own;                                 // 4, never called by the instance layer
  MethodBlockLengthFn blockLength;       // 5, cipher kind only; may be NULL
  MethodInstallReleaseFn installRelease;  // 6, optional (cipher kind)
};
static_assert(sizeof(MethodOps) == 56 && offsetof(MethodOps, finish) == 24 &&
              offsetof(MethodOps, installRelease) == 48);

// ---------------------------------------------------------------------------------------------
// Instances and class operations
// ---------------------------------------------------------------------------------------------

union ClassOps;

// A class tag: the dispatcher of a class, whose address is the class's identity. Called with
// an instance, it runs slot 0 (destroy) of the instance's class operations and returns it.
using ClassTag = int (*)(AlgorithmInstance* instance);

// The header that every instance starts with.
struct AlgorithmInstance {
  ClassTag classTag;
  const ClassOps* classOps;
};
static_assert(sizeof(AlgorithmInstance) == 16 && offsetof(AlgorithmInstance, classOps) == 8);

// Digest class slots.
struct DigestClassSlots {
  int (*destroy)(AlgorithmInstance* instance);
  int (*init)(AlgorithmInstance* instance, KeyObject* key, const MethodList* list,
              const CancelCheck* cancel);
  int (*update)(AlgorithmInstance* instance, const uint8_t* data, uint32_t length,
                const CancelCheck* cancel);
  int (*finish)(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength, uint32_t room,
                const CancelCheck* cancel);
};
static_assert(sizeof(DigestClassSlots) == 32 && offsetof(DigestClassSlots, finish) == 24);

// Cipher class slots (encrypt and decrypt forms take the same arguments).
using CipherUpdateSlot = int (*)(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                 uint32_t room, const uint8_t* in, uint32_t inLength,
                                 AlgorithmObject* random, const CancelCheck* cancel);
using CipherFinalSlot = int (*)(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel);
using InstanceInitSlot = int (*)(AlgorithmInstance* instance, KeyObject* key,
                                 const MethodList* list, const CancelCheck* cancel);
struct CipherClassSlots {
  int (*destroy)(AlgorithmInstance* instance);                          // 0
  int (*blockLength)(AlgorithmInstance* instance, uint32_t* blockLength);  // 1
  InstanceInitSlot encryptInit;                                         // 2
  InstanceInitSlot decryptInit;                                         // 3
  CipherUpdateSlot encryptUpdate;                                       // 4
  CipherUpdateSlot decryptUpdate;                                       // 5
  CipherFinalSlot encryptFinal;                                         // 6
  CipherFinalSlot decryptFinal;                                         // 7
};
static_assert(sizeof(CipherClassSlots) == 64 && offsetof(CipherClassSlots, decryptInit) == 24 &&
              offsetof(CipherClassSlots, decryptUpdate) == 40 &&
              offsetof(CipherClassSlots, decryptFinal) == 56);

// Signature class slots.
using SignatureUpdateSlot = int (*)(AlgorithmInstance* instance, const uint8_t* data,
                                    uint32_t length, const CancelCheck* cancel);
struct SignatureClassSlots {
  int (*destroy)(AlgorithmInstance* instance);  // 0
  InstanceInitSlot signInit;                    // 1
  InstanceInitSlot verifyInit;                  // 2
  SignatureUpdateSlot signUpdate;               // 3
  SignatureUpdateSlot verifyUpdate;             // 4
  int (*signFinal)(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                   uint32_t room, AlgorithmObject* random, const CancelCheck* cancel);  // 5
  int (*verifyFinal)(AlgorithmInstance* instance, const uint8_t* signature,
                     uint32_t signatureLength, AlgorithmObject* random,
                     const CancelCheck* cancel);  // 6
};
static_assert(sizeof(SignatureClassSlots) == 56 &&
              offsetof(SignatureClassSlots, verifyInit) == 16 &&
              offsetof(SignatureClassSlots, verifyUpdate) == 32 &&
              offsetof(SignatureClassSlots, verifyFinal) == 48);

// Random class slots: destroy and generate; slots 1 and 2 are not used.
struct RandomClassSlots {
  int (*destroy)(AlgorithmInstance* instance);  // 0
  const void* unused1;                          // 1
  const void* unused2;                          // 2
  int (*generate)(AlgorithmInstance* instance, uint8_t* out, uint32_t length,
                  const CancelCheck* cancel);   // 3
};
static_assert(sizeof(RandomClassSlots) == 32 && offsetof(RandomClassSlots, generate) == 24);

// The class operations of an instance: the member of the instance's class. Slot 0 (destroy)
// stands first in every member.
union ClassOps {
  DigestClassSlots digest;
  CipherClassSlots cipher;
  SignatureClassSlots signature;
  RandomClassSlots random;
};

// The class tags (dispatchers). They do the same thing and differ only in address.
int DigestClass_Dispatch(AlgorithmInstance* instance);
int CipherClass_Dispatch(AlgorithmInstance* instance);
int SignatureClass_Dispatch(AlgorithmInstance* instance);
int RandomClass_Dispatch(AlgorithmInstance* instance);
// Write the tag of their class into a new instance.
void DigestInstance_InitClass(AlgorithmInstance* instance);
void CipherInstance_InitClass(AlgorithmInstance* instance);
void SignatureInstance_InitClass(AlgorithmInstance* instance);

struct MethodBinding;
// A binder: prepares the method of one entry for the binding; 0 or a toolkit code.
using MethodBinderFn = int (*)(MethodBinding* binding, const void* keyData,
                               uint32_t methodArgument, const MethodEntry* entry,
                               const CancelCheck* cancel);

// The method binding of digest and cipher instances.
struct MethodBinding {
  const MethodOps* bound;      // the bound method, NULL until a bind succeeds
  const AlgorithmType* type;   // the type the instance was built for
  const void* typeData;        // handed to the method's slots 0 and 1
  MethodBinderFn binder;       // CipherInstance_BindMethod or DigestInstance_BindMethod
  MethodContext context;
};
static_assert(sizeof(MethodBinding) == 56 && offsetof(MethodBinding, type) == 8 &&
              offsetof(MethodBinding, typeData) == 16 && offsetof(MethodBinding, binder) == 24 &&
              offsetof(MethodBinding, context) == 32);

// A digest instance.
struct DigestInstance {
  AlgorithmInstance header;
  MethodBinding binding;
};
static_assert(sizeof(DigestInstance) == 72 && offsetof(DigestInstance, binding) == 16);

// A raw cipher instance.
struct CipherInstance {
  AlgorithmInstance header;
  MethodBinding binding;
  uint32_t methodArgument;  // 0; passed by the init slots to the walk and the method's init
};
static_assert(sizeof(CipherInstance) == 80 && offsetof(CipherInstance, methodArgument) == 72);

// ---------------------------------------------------------------------------------------------
// Types of the instance layer
// ---------------------------------------------------------------------------------------------

extern const AlgorithmTypeOps RawRsaTypeOps;
extern const AlgorithmTypeOps Sha1TypeOps;
extern const AlgorithmType RsaPublicRawType;
extern const AlgorithmType RsaPrivateRawType;
extern const AlgorithmType Sha1Type;
extern const ClassOps DigestClassOps;
extern const ClassOps RawRsaClassOps;

// Identity numbers of the toolkit's algorithm types (AlgorithmType::identity).
inline constexpr uint32_t ALGTYPE_ID_RSA_PUBLIC_RAW = 1;
inline constexpr uint32_t ALGTYPE_ID_RSA_PRIVATE_RAW = 2;
inline constexpr uint32_t ALGTYPE_ID_SHA1 = 3;
inline constexpr uint32_t ALGTYPE_ID_SHA1_WITH_RSA = 4;
inline constexpr uint32_t ALGTYPE_ID_SHA1_ALGID = 5;

// Type slot 1 of the raw RSA types: a cipher instance over the object's type data for the type, or
// NULL when the object has none or the record cannot be allocated.
AlgorithmInstance* RawRsaType_CreateInstance(const AlgorithmType* type, AlgorithmObject* object);
// Type slot 1 of SHA-1: a digest instance, or NULL when the record cannot be allocated.
AlgorithmInstance* Sha1Type_CreateInstance(const AlgorithmType* type, AlgorithmObject* object);

// Builds a cipher instance in record (allocated when NULL); the instance or NULL.
CipherInstance* CipherInstance_Construct(CipherInstance* record, const AlgorithmType* type,
                                         const void* typeData);
// Builds a digest instance in record (allocated when NULL); the instance or NULL.
DigestInstance* DigestInstance_Construct(DigestInstance* record, const AlgorithmType* type,
                                         const void* typeData);

// Binds the first entry of the list for the binding's type and the direction; 0, 545 when no entry
// is a candidate, else the failure that ended the walk or the last candidate's. A failed walk
// leaves no method bound: the context may have been released or resized on the way.
int MethodList_Bind(MethodBinding* binding, uint32_t direction, KeyObject* key,
                    uint32_t methodArgument, const MethodList* list, const CancelCheck* cancel);
// Binders: size the context and initialise the entry's method; 0 or a toolkit code.
int CipherInstance_BindMethod(MethodBinding* binding, const void* keyData,
                              uint32_t methodArgument, const MethodEntry* entry,
                              const CancelCheck* cancel);
int DigestInstance_BindMethod(MethodBinding* binding, const void* keyData,
                              uint32_t methodArgument, const MethodEntry* entry,
                              const CancelCheck* cancel);

// Digest class slots 0-3.
int DigestInstance_Destroy(AlgorithmInstance* instance);
int DigestInstance_Init(AlgorithmInstance* instance, KeyObject* key, const MethodList* list,
                        const CancelCheck* cancel);
int DigestInstance_Update(AlgorithmInstance* instance, const uint8_t* data, uint32_t length,
                          const CancelCheck* cancel);
int DigestInstance_Final(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                         uint32_t room, const CancelCheck* cancel);

// Raw cipher class slots 0-7.
int CipherInstance_Destroy(AlgorithmInstance* instance);
int CipherInstance_BlockLength(AlgorithmInstance* instance, uint32_t* blockLength);
int CipherInstance_EncryptInitCore(AlgorithmInstance* instance, KeyObject* key,
                                   const MethodList* list, const CancelCheck* cancel);
int CipherInstance_DecryptInitCore(AlgorithmInstance* instance, KeyObject* key,
                                   const MethodList* list, const CancelCheck* cancel);
int CipherInstance_EncryptUpdate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                 uint32_t room, const uint8_t* in, uint32_t inLength,
                                 AlgorithmObject* random, const CancelCheck* cancel);
int CipherInstance_DecryptUpdate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                 uint32_t room, const uint8_t* in, uint32_t inLength,
                                 AlgorithmObject* random, const CancelCheck* cancel);
int CipherInstance_EncryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel);
int CipherInstance_DecryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel);

// Method context: empty; resized (release callback first); released (callback, clear, free).
void MethodContext_Init(MethodContext* context);
int MethodContext_Resize(MethodContext* context, uint32_t size);
void MethodContext_Release(MethodContext* context);
