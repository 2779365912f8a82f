// The operation API: handle checks, then the class, readiness and slot of the instance.
#include "toolkit/inst.h"

namespace {

// The address of a class tag as the identity that AlgObj_CheckClass compares.
const void* TagOf(ClassTag tag) { return reinterpret_cast<const void*>(tag); }

// The class check followed by the initialised check; 0 or the first failure.
int CheckClassReady(const AlgorithmObject* object, ClassTag tag) {
  int rc = AlgObj_CheckClass(object, TagOf(tag));
  if (rc != TK_OK) return rc;
  return AlgObj_CheckReady(object);
}

// Records the outcome of an init: the flag is set on success and cleared on failure, so that
// an object whose re-initialisation failed answers 514 instead of running on a method context
// that the failed bind may have released.
int NoteInit(AlgorithmObject* object, int rc) {
  if (rc == TK_OK)
    object->flags |= ALGOBJ_INITIALISED;
  else
    object->flags &= ~ALGOBJ_INITIALISED;
  return rc;
}

}  // namespace

// Digest class slot 1 for the object; sets the initialised flag on success.
int Digest_InitCore(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                    const CancelCheck* cancel) {
  int rc = AlgObj_CheckClass(object, TagOf(DigestClass_Dispatch));
  if (rc != TK_OK) return rc;
  return NoteInit(object, object->instance->classOps->digest.init(object->instance, key, list,
                                                                  cancel));
}

// Digest class slot 2 for an initialised object.
int Digest_UpdateCore(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                      const CancelCheck* cancel) {
  int rc = CheckClassReady(object, DigestClass_Dispatch);
  if (rc != TK_OK) return rc;
  return object->instance->classOps->digest.update(object->instance, data, length, cancel);
}

// Digest class slot 3 for an initialised object.
int Digest_FinalCore(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                     const CancelCheck* cancel) {
  int rc = CheckClassReady(object, DigestClass_Dispatch);
  if (rc != TK_OK) return rc;
  return object->instance->classOps->digest.finish(object->instance, out, outLength, room,
                                                   cancel);
}

// Cipher class slot 3 for the object; sets the initialised flag on success.
int Decrypt_InitCore(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                     const CancelCheck* cancel) {
  int rc = AlgObj_CheckClass(object, TagOf(CipherClass_Dispatch));
  if (rc != TK_OK) return rc;
  return NoteInit(object, object->instance->classOps->cipher.decryptInit(object->instance, key,
                                                                         list, cancel));
}

// Cipher class slot 5 for an initialised object.
int Decrypt_UpdateCore(AlgorithmObject* object, uint8_t* out, uint32_t* outLength,
                       uint32_t room, const uint8_t* in, uint32_t inLength,
                       AlgorithmObject* random, const CancelCheck* cancel) {
  int rc = CheckClassReady(object, CipherClass_Dispatch);
  if (rc != TK_OK) return rc;
  return object->instance->classOps->cipher.decryptUpdate(object->instance, out, outLength, room,
                                                          in, inLength, random, cancel);
}

// Cipher class slot 7 for an initialised object.
int Decrypt_FinalCore(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                      AlgorithmObject* random, const CancelCheck* cancel) {
  int rc = CheckClassReady(object, CipherClass_Dispatch);
  if (rc != TK_OK) return rc;
  return object->instance->classOps->cipher.decryptFinal(object->instance, out, outLength, room,
                                                         random, cancel);
}

// Signature class slot 2 for the object; sets the initialised flag on success.
int Verify_InitCore(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                    const CancelCheck* cancel) {
  int rc = AlgObj_CheckClass(object, TagOf(SignatureClass_Dispatch));
  if (rc != TK_OK) return rc;
  return NoteInit(object, object->instance->classOps->signature.verifyInit(object->instance,
                                                                           key, list, cancel));
}

// Signature class slot 4 for an initialised object.
int Verify_UpdateCore(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                      const CancelCheck* cancel) {
  int rc = CheckClassReady(object, SignatureClass_Dispatch);
  if (rc != TK_OK) return rc;
  return object->instance->classOps->signature.verifyUpdate(object->instance, data, length,
                                                            cancel);
}

// Signature class slot 6 for an initialised object.
int Verify_FinalCore(AlgorithmObject* object, const uint8_t* signature,
                     uint32_t signatureLength, AlgorithmObject* random,
                     const CancelCheck* cancel) {
  int rc = CheckClassReady(object, SignatureClass_Dispatch);
  if (rc != TK_OK) return rc;
  return object->instance->classOps->signature.verifyFinal(object->instance, signature,
                                                           signatureLength, random, cancel);
}

int Random_GenerateCore(AlgorithmObject* random, uint8_t* out, uint32_t length,
                        const CancelCheck* cancel) {
  if (random == nullptr || AlgObj_Check(random) != TK_OK) return TK_ERR_BAD_RANDOM;
  int rc = AlgObj_CheckClass(random, TagOf(RandomClass_Dispatch));
  if (rc != TK_OK) return rc;
  if (AlgObj_CheckReady(random) != TK_OK) return TK_ERR_RANDOM_NOT_READY;
  return random->instance->classOps->random.generate(random->instance, out, length, cancel);
}

int Digest_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  if (KeyObj_Check(key) != TK_OK) return TK_ERR_BAD_KEY;
  return Digest_InitCore(object, key, list, cancel);
}

int Digest_Update(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                  const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  return Digest_UpdateCore(object, data, length, cancel);
}

int Digest_Final(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                 const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  return Digest_FinalCore(object, out, outLength, room, cancel);
}

int Decrypt_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                 const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  if (KeyObj_Check(key) != TK_OK) return TK_ERR_BAD_KEY;
  return Decrypt_InitCore(object, key, list, cancel);
}

int Decrypt_Update(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                   const uint8_t* in, uint32_t inLength, AlgorithmObject* random,
                   const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  if (RandomObj_Check(random) != TK_OK) return TK_ERR_BAD_RANDOM;
  return Decrypt_UpdateCore(object, out, outLength, room, in, inLength, random, cancel);
}

int Decrypt_Final(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                  AlgorithmObject* random, const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  if (RandomObj_Check(random) != TK_OK) return TK_ERR_BAD_RANDOM;
  return Decrypt_FinalCore(object, out, outLength, room, random, cancel);
}

int Verify_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  if (KeyObj_Check(key) != TK_OK) return TK_ERR_BAD_KEY;
  return Verify_InitCore(object, key, list, cancel);
}

int Verify_Update(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                  const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  return Verify_UpdateCore(object, data, length, cancel);
}

int Verify_Final(AlgorithmObject* object, const uint8_t* signature, uint32_t signatureLength,
                 AlgorithmObject* random, const CancelCheck* cancel) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  if (RandomObj_Check(random) != TK_OK) return TK_ERR_BAD_RANDOM;
  return Verify_FinalCore(object, signature, signatureLength, random, cancel);
}
