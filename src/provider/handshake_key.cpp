// The RSA public key of a certificate as a toolkit key object.
#include "provider/handshake_objects.h"
#include "toolkit/rsa.h"

// Creates the guard's key object and stores the SubjectPublicKeyInfo in it; 0 or toolkit code.
int Handshake_RsaKeyFromSpki(KeyObjGuard* guard, const uint8_t* spki, uint32_t spkiLength) {
  int rc = KeyObj_Create(&guard->object);
  if (rc != TK_OK) return rc;
  const Item spkiItem = {spki, spkiLength};
  return KeyObj_SetKeyData(guard->object, KeyFormat_RsaPublicSpki, &spkiItem);
}
