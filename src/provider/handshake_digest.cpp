// The SHA-1 digest of the provider handshake, through the toolkit's digest object.
#include "provider/handshake.h"
#include "provider/handshake_objects.h"
#include "toolkit/toolkit.h"

int Handshake_Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest) {
  if (digest == nullptr) return TK_ERR_INVALID;
  AlgObjGuard sha1;
  int rc = AlgObj_Create(&sha1.object);
  if (rc != TK_OK) return rc;
  rc = AlgObj_SetType(sha1.object, AlgType_Sha1, nullptr);
  if (rc != TK_OK) return rc;
  const MethodList methods[2] = {&Sha1MethodEntry, nullptr};
  rc = Digest_Init(sha1.object, nullptr, methods, nullptr);
  if (rc != TK_OK) return rc;
  rc = Digest_Update(sha1.object, data, length, nullptr);
  if (rc != TK_OK) return rc;
  uint32_t digestLength = 0;
  return Digest_Final(sha1.object, digest, &digestLength, SHA1_DIGEST_LENGTH, nullptr);
}
