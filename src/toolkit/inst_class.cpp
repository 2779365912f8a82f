// Class tags: the dispatchers whose addresses identify the instance classes.
#include "toolkit/inst.h"

namespace {

// Class numbers handed to the shared destroy step, so that every dispatcher has a body of its
// own and the linker can never fold two class identities into one.
constexpr int kDigestClass = 1;
constexpr int kCipherClass = 2;
constexpr int kSignatureClass = 3;
constexpr int kRandomClass = 4;

// Runs slot 0 (destroy) of the instance's class operations; its result. Slot 0 stands first in
// every class's slots, so the digest view reads it for all of them. The class number is handed
// to an empty asm statement, so that every caller must load its own number and no compiler or
// linker can make two dispatchers one.
int ClassTag_Destroy(AlgorithmInstance* instance, int classNumber) {
  __asm__ volatile("" : : "r"(classNumber));
  return instance->classOps->digest.destroy(instance);
}

}  // namespace

// Digest class tag: destroys the instance through slot 0; its result.
int DigestClass_Dispatch(AlgorithmInstance* instance) {
  return ClassTag_Destroy(instance, kDigestClass);
}

// Cipher class tag: destroys the instance through slot 0; its result.
int CipherClass_Dispatch(AlgorithmInstance* instance) {
  return ClassTag_Destroy(instance, kCipherClass);
}

// Signature class tag: destroys the instance through slot 0; its result.
int SignatureClass_Dispatch(AlgorithmInstance* instance) {
  return ClassTag_Destroy(instance, kSignatureClass);
}

// Random class tag: destroys the instance through slot 0; its result.
int RandomClass_Dispatch(AlgorithmInstance* instance) {
  return ClassTag_Destroy(instance, kRandomClass);
}

// Writes the digest class tag into a new instance.
void DigestInstance_InitClass(AlgorithmInstance* instance) {
  instance->classTag = DigestClass_Dispatch;
}

// Writes the cipher class tag into a new instance.
void CipherInstance_InitClass(AlgorithmInstance* instance) {
  instance->classTag = CipherClass_Dispatch;
}

// Writes the signature class tag into a new instance.
void SignatureInstance_InitClass(AlgorithmInstance* instance) {
  instance->classTag = SignatureClass_Dispatch;
}
