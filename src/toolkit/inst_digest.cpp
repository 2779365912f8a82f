// Digest instances: the digest class operations over a bound digest method.
#include "toolkit/inst.h"

namespace {

// The digest instance behind an instance header.
DigestInstance* AsDigest(AlgorithmInstance* instance) {
  return reinterpret_cast<DigestInstance*>(instance);
}

}  // namespace

const ClassOps DigestClassOps = {.digest = {DigestInstance_Destroy, DigestInstance_Init,
                                            DigestInstance_Update, DigestInstance_Final}};

DigestInstance* DigestInstance_Construct(DigestInstance* record, const AlgorithmType* type,
                                         const void* typeData) {
  if (record == nullptr) record = static_cast<DigestInstance*>(Mem_Alloc(sizeof(DigestInstance)));
  if (record == nullptr) return nullptr;
  DigestInstance_InitClass(&record->header);
  record->header.classOps = &DigestClassOps;
  record->binding.bound = nullptr;
  record->binding.type = type;
  record->binding.typeData = typeData;
  record->binding.binder = DigestInstance_BindMethod;
  MethodContext_Init(&record->binding.context);
  return record;
}

// Digest slot 0: releases the method context; 0.
int DigestInstance_Destroy(AlgorithmInstance* instance) {
  MethodContext_Release(&AsDigest(instance)->binding.context);
  return TK_OK;
}

// Digest slot 1: binds a digest method of the list (no key data is passed on); 0 or a code.
int DigestInstance_Init(AlgorithmInstance* instance, KeyObject* key, const MethodList* list,
                        const CancelCheck* cancel) {
  return MethodList_Bind(&AsDigest(instance)->binding, METHOD_DIR_DECRYPT, key, 0, list,
                         cancel);
}

// Digest slot 2: the bound method's update; 0, 514 without a bound method, or a mapped code.
int DigestInstance_Update(AlgorithmInstance* instance, const uint8_t* data, uint32_t length,
                          const CancelCheck* cancel) {
  MethodBinding* binding = &AsDigest(instance)->binding;
  if (binding->bound == nullptr) return TK_ERR_NOT_INITIALISED;
  return MapMethodResult(binding->bound->update.digest(binding->context.ctx, data, length, cancel));
}

// Digest slot 3: the bound method's final; 0, 514 without a bound method, or a mapped code.
int DigestInstance_Final(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                         uint32_t room, const CancelCheck* cancel) {
  MethodBinding* binding = &AsDigest(instance)->binding;
  if (binding->bound == nullptr) return TK_ERR_NOT_INITIALISED;
  return MapMethodResult(
      binding->bound->finish(binding->context.ctx, out, outLength, room, cancel));
}
