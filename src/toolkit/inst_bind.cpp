// Method binding: the walk over a caller's method list and the two binders.
#include "toolkit/inst.h"

namespace {

// True for the results that end a walk at once: out of memory, cancelled, 523.
bool EndsWalk(int rc) {
  return rc == TK_ERR_NO_MEMORY || rc == TK_ERR_CANCELLED || rc == TK_ERR_END_WALK;
}

}  // namespace

int MethodList_Bind(MethodBinding* binding, uint32_t direction, KeyObject* key,
                    uint32_t methodArgument, const MethodList* list, const CancelCheck* cancel) {
  int result = TK_ERR_NO_METHOD;
  for (const MethodList* cursor = list; cursor != nullptr && *cursor != nullptr; cursor++) {
    const MethodEntry* entry = *cursor;
    if (entry->type != binding->type || entry->direction != direction) continue;
    const void* keyData = nullptr;
    int rc = TK_OK;
    if (entry->keyFormat != nullptr) rc = KeyObj_GetKeyData(key, &keyData, entry->keyFormat);
    if (rc == TK_OK) rc = binding->binder(binding, keyData, methodArgument, entry, cancel);
    if (rc == TK_OK) {
      binding->bound = entry->ops;
      return TK_OK;
    }
    result = rc;
    if (EndsWalk(rc)) break;
  }
  binding->bound = nullptr;
  return result;
}

// Cipher binder: context size from the key data, context resized, release installed, method
// initialised; 0 or a toolkit code.
int CipherInstance_BindMethod(MethodBinding* binding, const void* keyData,
                              uint32_t methodArgument, const MethodEntry* entry,
                              const CancelCheck* cancel) {
  const MethodOps* ops = entry->ops;
  uint32_t size = 0;
  int rc = MapMethodResult(ops->contextSize.cipher(&size, keyData, binding->typeData));
  if (rc != TK_OK) return rc;
  rc = MethodContext_Resize(&binding->context, size);
  if (rc != TK_OK) return rc;
  if (ops->installRelease != nullptr) {
    rc = MapMethodResult(ops->installRelease(&binding->context));
    if (rc != TK_OK) return rc;
  }
  return MapMethodResult(ops->init.cipher(binding->context.ctx, keyData, binding->typeData,
                                          methodArgument, cancel));
}

// Digest binder: context size, context resized, method initialised (no key data); 0 or a
// toolkit code.
int DigestInstance_BindMethod(MethodBinding* binding, const void* keyData,
                              uint32_t methodArgument, const MethodEntry* entry,
                              const CancelCheck* cancel) {
  const MethodOps* ops = entry->ops;
  uint32_t size = 0;
  int rc = MapMethodResult(ops->contextSize.digest(&size, binding->typeData));
  if (rc != TK_OK) return rc;
  rc = MethodContext_Resize(&binding->context, size);
  if (rc != TK_OK) return rc;
  return MapMethodResult(ops->init.digest(binding->context.ctx, binding->typeData, cancel));
}
