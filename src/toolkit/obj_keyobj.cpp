// Key objects: creation, validation, key data per format and destruction.
#include "toolkit/toolkit_internal.h"

namespace {

// The marker that identifies key objects.
const void* KeyObjMarker() { return &MarkerBytes[MARKER_KEY_OBJECT]; }

// True for a non-NULL key whose self and marker fields hold.
bool KeyObjValid(const KeyObject* key) {
  // The NULL test must come first, since the other two read the object. A bytewise copy at another
  // address fails the self test.
  return key != nullptr && key->self == key && key->marker == KeyObjMarker();
}

}  // namespace

int KeyObj_Create(KeyObject** out) {
  auto* key = static_cast<KeyObject*>(Mem_Alloc(sizeof(KeyObject)));
  *out = key;
  if (key == nullptr) return TK_ERR_NO_MEMORY;
  ObjBase_Init(&key->base);
  key->marker = KeyObjMarker();
  key->self = key;
  return TK_OK;
}

int KeyObj_Check(const KeyObject* key) {
  // NULL passes because a key is optional here; callers that need one must test for NULL
  // themselves.
  return key == nullptr || KeyObjValid(key) ? TK_OK : TK_ERR_BAD_KEY;
}

int KeyObj_SetKeyData(KeyObject* key, KeyFormatGetter getter, const void* data) {
  // A NULL key gets past this check and is refused only in KeyObj_StoreKeyData, after the getter
  // has run.
  if (KeyObj_Check(key) != TK_OK) return TK_ERR_BAD_KEY;
  const KeyFormat* format = nullptr;
  if (getter(&format) == 0) return TK_ERR_WRONG_CLASS;
  return KeyObj_StoreKeyData(key, format, data);
}

int KeyObj_StoreKeyData(KeyObject* key, const KeyFormat* format, const void* data) {
  if (key == nullptr) return TK_ERR_BAD_KEY;
  // Key data is set once: a key that already holds any entry is refused, whatever the format.
  if (key->base.typeData.count != 0) return TK_ERR_KEY_ALREADY_SET;
  return format->set(key, data);
}

int KeyObj_GetKeyData(KeyObject* key, const void** out, const KeyFormat* format) {
  if (!KeyObjValid(key)) return TK_ERR_BAD_KEY;
  if (key->base.typeData.count == 0) return TK_ERR_KEY_EMPTY;
  // A form already in the list is returned as is; otherwise it is derived and appended under its
  // format, so a later request finds it.
  if (TypeDataList_Find(&key->base, out, format) == TK_OK) return TK_OK;
  int rc = format->derive(out, key);
  if (rc != TK_OK) return rc;
  return TypeDataList_Append(&key->base, format, *out);
}

void KeyObj_Destroy(KeyObject** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  KeyObject* key = *handle;
  *handle = nullptr;
  // The caller's handle is already NULL by now, even when the object fails the check and is not
  // freed.
  if (!KeyObjValid(key)) return;
  // From here on KeyObjValid rejects the object.
  key->self = nullptr;
  ObjBase_Release(&key->base);
  Mem_Free(key);
}

int KeyFormat_SetUnsupported(KeyObject* key, const void* data) { return TK_ERR_WRONG_CLASS; }

int KeyFormat_DeriveUnsupported(const void** out, KeyObject* key) {
  return TK_ERR_WRONG_KEY_FORM;
}
