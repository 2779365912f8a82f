// PKCS#1 v1.5 cipher instances: one buffered block over a bound raw RSA method.
#include "toolkit/pkcs1.h"

namespace {

// Bytes of framing and least padding in a PKCS#1 v1.5 block: 00, type, 8 padding, 00.
constexpr uint32_t kOverhead = 11;

// The PKCS#1 instance behind an instance header.
Pkcs1Instance* AsPkcs1(AlgorithmInstance* instance) {
  return reinterpret_cast<Pkcs1Instance*>(instance);
}

// Binds the inner raw method for a direction, then sizes the block to the modulus length;
// 0, 535 for a modulus of 11 bytes or less, 518, or the bind's code.
int Pkcs1Init(AlgorithmInstance* instance, bool encrypt, KeyObject* key, const MethodList* list,
              const CancelCheck* cancel) {
  Pkcs1Instance* p = AsPkcs1(instance);
  int rc = encrypt ? CipherInstance_EncryptInitCore(instance, key, list, cancel)
                   : CipherInstance_DecryptInitCore(instance, key, list, cancel);
  if (rc != TK_OK) return rc;
  uint32_t k = 0;
  rc = CipherInstance_BlockLength(instance, &k);
  if (rc != TK_OK) return rc;
  if (k <= kOverhead) return TK_ERR_UNSUPPORTED;
  p->room = encrypt ? k - kOverhead : k;
  p->filled = 0;
  Mem_Clear(p->block, p->blockSize);
  // Mem_Realloc frees the old block when it fails: forget it, so that nothing frees it again.
  p->block = static_cast<uint8_t*>(Mem_Realloc(p->block, k));
  if (p->block == nullptr) {
    p->blockSize = 0;
    p->room = 0;
    return TK_ERR_NO_MEMORY;
  }
  p->blockSize = k;
  return TK_OK;
}

}  // namespace

const ClassOps Pkcs1ClassOps = {
    .cipher = {Pkcs1Instance_Destroy, Pkcs1Instance_BlockLength, Pkcs1Instance_EncryptInit,
               Pkcs1Instance_DecryptInit, Pkcs1Instance_Accumulate, Pkcs1Instance_Accumulate,
               Pkcs1Instance_EncryptFinal, Pkcs1Instance_DecryptFinal}};

Pkcs1Instance* Pkcs1Instance_Construct(Pkcs1Instance* record, const AlgorithmType* innerType) {
  CipherInstance_Construct(&record->cipher, innerType, nullptr);
  record->cipher.header.classOps = &Pkcs1ClassOps;
  record->block = nullptr;
  record->blockSize = 0;
  record->filled = 0;
  record->room = 0;
  record->padding = nullptr;
  return record;
}

// A PKCS#1 instance on the raw RSA public type (allocated when record is NULL), or NULL.
Pkcs1Instance* Pkcs1Instance_ConstructPublic(Pkcs1Instance* record) {
  if (record == nullptr) record = static_cast<Pkcs1Instance*>(Mem_Alloc(sizeof(Pkcs1Instance)));
  if (record == nullptr) return nullptr;
  Pkcs1Instance_Construct(record, &RsaPublicRawType);
  record->padding = &Pkcs1PublicPadding;
  return record;
}

// A PKCS#1 instance on the raw RSA private type (allocated when record is NULL), or NULL.
Pkcs1Instance* Pkcs1Instance_ConstructPrivate(Pkcs1Instance* record) {
  if (record == nullptr) record = static_cast<Pkcs1Instance*>(Mem_Alloc(sizeof(Pkcs1Instance)));
  if (record == nullptr) return nullptr;
  Pkcs1Instance_Construct(record, &RsaPrivateRawType);
  record->padding = &Pkcs1PrivatePadding;
  return record;
}

// Slot 0: clears and frees the block, then releases the method context; 0.
int Pkcs1Instance_Destroy(AlgorithmInstance* instance) {
  Pkcs1Instance* p = AsPkcs1(instance);
  Mem_Clear(p->block, p->blockSize);
  Mem_Free(p->block);
  p->block = nullptr;
  p->blockSize = 0;
  return CipherInstance_Destroy(instance);
}

// Slot 1: a PKCS#1 instance reports no block length; 535.
int Pkcs1Instance_BlockLength(AlgorithmInstance* instance, uint32_t* blockLength) {
  return TK_ERR_UNSUPPORTED;
}

// Slot 2: binds the raw method for encryption and sizes the block; 0 or a code.
int Pkcs1Instance_EncryptInit(AlgorithmInstance* instance, KeyObject* key,
                              const MethodList* list, const CancelCheck* cancel) {
  return Pkcs1Init(instance, true, key, list, cancel);
}

// Slot 3: binds the raw method for decryption and sizes the block; 0 or a code.
int Pkcs1Instance_DecryptInit(AlgorithmInstance* instance, KeyObject* key,
                              const MethodList* list, const CancelCheck* cancel) {
  return Pkcs1Init(instance, false, key, list, cancel);
}

// Slots 4 and 5: appends the input to the block; 0, or 525 (nothing copied) when it does not
// fit the room. The out length becomes 0; out, room and random are not used.
int Pkcs1Instance_Accumulate(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                             uint32_t room, const uint8_t* in, uint32_t inLength,
                             AlgorithmObject* random, const CancelCheck* cancel) {
  Pkcs1Instance* p = AsPkcs1(instance);
  if (outLength != nullptr) *outLength = 0;
  if (uint64_t{p->filled} + inLength > p->room) return TK_ERR_BAD_LENGTH;
  Mem_Copy(p->block + p->filled, in, inLength);
  p->filled += inLength;
  return TK_OK;
}

// Slot 6: pads the block and runs it through the raw method into out; 0 or a code.
int Pkcs1Instance_EncryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                               uint32_t room, AlgorithmObject* random,
                               const CancelCheck* cancel) {
  Pkcs1Instance* p = AsPkcs1(instance);
  int rc = p->padding->pad(p, random, cancel);
  if (rc != TK_OK) return rc;
  rc = CipherInstance_EncryptUpdate(instance, out, outLength, room, p->block, p->blockSize,
                                    nullptr, cancel);
  if (rc != TK_OK) return rc;
  uint32_t discarded = 0;
  rc = CipherInstance_EncryptFinal(instance, nullptr, &discarded, 0, nullptr, cancel);
  if (rc != TK_OK) return rc;
  p->filled = 0;
  return TK_OK;
}

// Slot 7: runs the accumulated block through the raw method in place, strips its padding and
// copies the data to out; 0, 525, 524, 536 (the out length then tells the room needed) or a
// code of the raw method.
int Pkcs1Instance_DecryptFinal(AlgorithmInstance* instance, uint8_t* out, uint32_t* outLength,
                               uint32_t room, AlgorithmObject* random,
                               const CancelCheck* cancel) {
  Pkcs1Instance* p = AsPkcs1(instance);
  uint32_t length = 0;
  int rc = CipherInstance_DecryptUpdate(instance, p->block, &length, p->blockSize, p->block,
                                        p->filled, nullptr, cancel);
  if (rc != TK_OK) return rc;
  uint32_t discarded = 0;
  rc = CipherInstance_DecryptFinal(instance, nullptr, &discarded, 0, nullptr, cancel);
  if (rc != TK_OK) return rc;
  p->filled = 0;
  Item data{nullptr, 0};
  rc = p->padding->strip(p, &data, length);
  if (rc != TK_OK) return rc;
  if (data.length > p->blockSize - kOverhead) return TK_ERR_BAD_DATA;
  *outLength = data.length;
  if (data.length > room) return TK_ERR_ROOM;
  Mem_Copy(out, data.data, data.length);
  return TK_OK;
}
