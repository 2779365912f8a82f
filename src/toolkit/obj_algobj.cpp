// Algorithm objects: creation, validation, typing, type data and destruction.
#include "toolkit/inst.h"

namespace {

// The marker that identifies algorithm objects.
const void* AlgObjMarker() { return &MarkerBytes[MARKER_ALG_OBJECT]; }

}  // namespace

int AlgObj_Create(AlgorithmObject** out) {
  auto* object = static_cast<AlgorithmObject*>(Mem_Alloc(sizeof(AlgorithmObject)));
  *out = object;
  if (object == nullptr) return TK_ERR_NO_MEMORY;
  AlgObjBase_Init(object);
  // Marker and self pointer are what AlgObj_Check tests, so the object is refused until both are
  // set.
  object->marker = AlgObjMarker();
  object->self = object;
  return TK_OK;
}

// The self pointer ties the object to its address: a byte copy elsewhere still points at the
// original and is refused. The marker tells algorithm objects from other kinds.
int AlgObj_Check(const AlgorithmObject* object) {
  if (object == nullptr || object->self != object || object->marker != AlgObjMarker())
    return TK_ERR_BAD_OBJECT;
  return TK_OK;
}

int RandomObj_Check(const AlgorithmObject* random) {
  // A null random object is accepted as "none given"; only one that is present has to pass the
  // check.
  if (random == nullptr) return TK_OK;
  return AlgObj_Check(random) == TK_OK ? TK_OK : TK_ERR_BAD_RANDOM;
}

int AlgObj_SetType(AlgorithmObject* object, AlgTypeGetter getter, const void* parameters) {
  if (AlgObj_Check(object) != TK_OK) return TK_ERR_BAD_OBJECT;
  const AlgorithmType* type = nullptr;
  if (getter(&type) != 0) return TK_ERR_TYPE_GETTER;
  return AlgObj_AttachType(object, type, parameters);
}

int AlgObj_AttachType(AlgorithmObject* object, const AlgorithmType* type,
                      const void* parameters) {
  // An object takes one type only, and a non-empty type-data list is the sign that it has one.
  if (object->base.typeData.count != 0) return TK_ERR_TYPE_ALREADY_SET;
  int rc = type->ops->attach(type, object, parameters);
  if (rc != TK_OK) return rc;
  if (type->ops->createInstance == nullptr) return TK_OK;
  // Creation runs after attach because it may read what attach recorded: RawRsaType_CreateInstance
  // looks up the type data by the type's address. Any null result is reported as out of memory.
  object->instance = type->ops->createInstance(type, object);
  return object->instance != nullptr ? TK_OK : TK_ERR_NO_MEMORY;
}

// Data for another type is derived on the first request and then appended under that type's
// address, so later requests find it in the list without deriving again. An object without type
// data is refused before any lookup.
int AlgObj_GetTypeData(AlgorithmObject* object, const void** out, const AlgorithmType* type) {
  if (object->base.typeData.count == 0) return TK_ERR_NO_INSTANCE;
  if (TypeDataList_Find(&object->base, out, type) == TK_OK) return TK_OK;
  int rc = type->ops->derive(type, out, object);
  if (rc != TK_OK) return rc;
  return TypeDataList_Append(&object->base, type, *out);
}

int AlgObj_CheckClass(const AlgorithmObject* object, const void* classTag) {
  if (object->instance == nullptr) return TK_ERR_NO_INSTANCE;
  // The class is identified by the address of its dispatcher, so the tag passed in must be that
  // same function's address.
  if (reinterpret_cast<const void*>(object->instance->classTag) != classTag)
    return TK_ERR_WRONG_CLASS;
  return TK_OK;
}

int AlgObj_CheckReady(const AlgorithmObject* object) {
  return (object->flags & ALGOBJ_INITIALISED) != 0 ? TK_OK : TK_ERR_NOT_INITIALISED;
}

// The caller's handle is set to null before the check, so it is cleared even when the object is
// refused. A handle that already holds null ends at the check.
void AlgObj_Destroy(AlgorithmObject** handle) {
  if (handle == nullptr) return;
  AlgorithmObject* object = *handle;
  *handle = nullptr;
  if (AlgObj_Check(object) != TK_OK) return;
  // Clearing self first makes AlgObj_Check refuse the object while its parts are being released.
  object->self = nullptr;
  AlgObjBase_Release(object);
  Mem_Free(object);
}

int AlgType_SetNoParams(const AlgorithmType* type, AlgorithmObject* object,
                        const void* parameters) {
  // The null data still adds a pair, which marks the type as set and lets TypeDataList_Find
  // succeed for it.
  return TypeDataList_Append(&object->base, type, nullptr);
}

int AlgType_DeriveUnsupported(const AlgorithmType* type, const void** out,
                              AlgorithmObject* object) {
  return TK_ERR_WRONG_ALGORITHM;
}
