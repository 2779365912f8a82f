// Raw cipher instances: the cipher class operations over a bound cipher method.
#include "toolkit/inst.h"

namespace {

// The cipher instance behind an instance header.
CipherInstance* AsCipher(AlgorithmInstance* instance) {
  return reinterpret_cast<CipherInstance*>(instance);
}

// Binds a cipher method for a direction with the instance's method argument; 0 or a code.
int BindDirection(AlgorithmInstance* instance, uint32_t direction, KeyObject* key,
                  const MethodList* list, const CancelCheck* cancel) {
  CipherInstance* cipher = AsCipher(instance);
  return MethodList_Bind(&cipher->binding, direction, key, cipher->methodArgument, list, cancel);
}

// The bound method's update over in; 0, 514 without a bound method, or a mapped code.
int ForwardUpdate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength, uint32_t room,
                  const uint8_t* in, uint32_t inLength, const CancelCheck* cancel) {
  MethodBinding* binding = &AsCipher(instance)->binding;
  if (binding->bound == nullptr) return TK_ERR_NOT_INITIALISED;
  return MapMethodResult(binding->bound->update.cipher(binding->context.ctx, out, outLength, room,
                                                       in, inLength, cancel));
}

// The bound method's final; 0, 514 without a bound method, or a mapped code.
int ForwardFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength, uint32_t room,
                 const CancelCheck* cancel) {
  MethodBinding* binding = &AsCipher(instance)->binding;
  if (binding->bound == nullptr) return TK_ERR_NOT_INITIALISED;
  return MapMethodResult(
      binding->bound->finish(binding->context.ctx, out, outLength, room, cancel));
}

}  // namespace

const ClassOps RawRsaClassOps = {
    .cipher = {CipherInstance_Destroy, CipherInstance_BlockLength,
               CipherInstance_EncryptInitCore, CipherInstance_DecryptInitCore,
               CipherInstance_EncryptUpdate, CipherInstance_DecryptUpdate,
               CipherInstance_EncryptFinal, CipherInstance_DecryptFinal}};

CipherInstance* CipherInstance_Construct(CipherInstance* record, const AlgorithmType* type,
                                         const void* typeData) {
  if (record == nullptr) record = static_cast<CipherInstance*>(Mem_Alloc(sizeof(CipherInstance)));
  if (record == nullptr) return nullptr;
  CipherInstance_InitClass(&record->header);
  record->header.classOps = &RawRsaClassOps;
  record->binding.bound = nullptr;
  record->binding.type = type;
  record->binding.typeData = typeData;
  record->binding.binder = CipherInstance_BindMethod;
  MethodContext_Init(&record->binding.context);
  record->methodArgument = 0;
  return record;
}

// Cipher slot 0: releases the method context; 0.
int CipherInstance_Destroy(AlgorithmInstance* instance) {
  MethodContext_Release(&AsCipher(instance)->binding.context);
  return TK_OK;
}

// Cipher slot 1: the bound method's block length; 0, 514, 535 or a mapped code.
int CipherInstance_BlockLength(AlgorithmInstance* instance, uint32_t* blockLength) {
  MethodBinding* binding = &AsCipher(instance)->binding;
  if (binding->bound == nullptr) return TK_ERR_NOT_INITIALISED;
  if (binding->bound->blockLength == nullptr) return TK_ERR_UNSUPPORTED;
  return MapMethodResult(binding->bound->blockLength(binding->context.ctx, blockLength));
}

// Cipher slot 2: binds a method for encryption; 0 or a code.
int CipherInstance_EncryptInitCore(AlgorithmInstance* instance, KeyObject* key,
                                   const MethodList* list, const CancelCheck* cancel) {
  return BindDirection(instance, METHOD_DIR_ENCRYPT, key, list, cancel);
}

// Cipher slot 3: binds a method for decryption; 0 or a code.
int CipherInstance_DecryptInitCore(AlgorithmInstance* instance, KeyObject* key,
                                   const MethodList* list, const CancelCheck* cancel) {
  return BindDirection(instance, METHOD_DIR_DECRYPT, key, list, cancel);
}

// Cipher slot 4: the bound method's update; the random object is not passed on.
int CipherInstance_EncryptUpdate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                 uint32_t room, const uint8_t* in, uint32_t inLength,
                                 AlgorithmObject* random, const CancelCheck* cancel) {
  return ForwardUpdate(instance, out, outLength, room, in, inLength, cancel);
}

// Cipher slot 5: the bound method's update; the random object is not passed on.
int CipherInstance_DecryptUpdate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                 uint32_t room, const uint8_t* in, uint32_t inLength,
                                 AlgorithmObject* random, const CancelCheck* cancel) {
  return ForwardUpdate(instance, out, outLength, room, in, inLength, cancel);
}

// Cipher slot 6: the bound method's final; the random object is not passed on.
int CipherInstance_EncryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel) {
  return ForwardFinal(instance, out, outLength, room, cancel);
}

// Cipher slot 7: the bound method's final; the random object is not passed on.
int CipherInstance_DecryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                                uint32_t room, AlgorithmObject* random,
                                const CancelCheck* cancel) {
  return ForwardFinal(instance, out, outLength, room, cancel);
}
