// The base of every object and key: its memory list and its type-data pairs.
#include "toolkit/inst.h"

// The pairs array will be a block of the memory list; typeData only points at it. Both start empty
// and nothing is allocated.
void ObjBase_Init(ObjBase* owner) {
  MemList_Init(&owner->memory);
  owner->typeData.count = 0;
  owner->typeData.pairs = nullptr;
}

void AlgObjBase_Init(AlgorithmObject* object) {
  ObjBase_Init(&object->base);
  object->instance = nullptr;
  object->flags = 0;
}

void ObjBase_Release(ObjBase* owner) {
  MemList_Release(&owner->memory);
  // The entries array is not an entry of its own list, so it is freed here. The pairs array went
  // with the list, so its pointer is only reset.
  Mem_Free(owner->memory.entries);
  owner->memory.entries = nullptr;
  owner->memory.capacity = 0;
  owner->typeData.count = 0;
  owner->typeData.pairs = nullptr;
}

void AlgObjBase_Release(AlgorithmObject* object) {
  if (object->instance != nullptr) {
    // The class dispatcher releases what the instance holds before its record is freed. Both come
    // before the memory list, whose type data the instance may still point at.
    object->instance->classTag(object->instance);
    Mem_Free(object->instance);
    object->instance = nullptr;
  }
  ObjBase_Release(&object->base);
}

int TypeDataList_Find(const ObjBase* owner, const void** out, const void* key) {
  const TypeDataList* list = &owner->typeData;
  for (uint32_t i = 0; i < list->count; i++) {
    if (list->pairs[i].key == key) {
      *out = list->pairs[i].data;
      return TK_OK;
    }
  }
  // On a miss the output is left untouched.
  return TK_ERR_UNSUPPORTED;
}

int TypeDataList_Append(ObjBase* owner, const void* key, const void* data) {
  TypeDataList* list = &owner->typeData;
  // The resize works on a local copy of the pointer, so a failure leaves pairs and count as they
  // were. The array grows by exactly one pair per call.
  void* pairs = list->pairs;
  int rc = MemList_Resize(&owner->memory, &pairs, (list->count + 1) * sizeof(TypeDataPair));
  if (rc != TK_OK) return rc;
  list->pairs = static_cast<TypeDataPair*>(pairs);
  list->pairs[list->count] = TypeDataPair{key, data};
  list->count++;
  return TK_OK;
}
