// The serialised form of a sealed value: encoding a value built for sealing, decoding one
// from outside bytes through a forward-only view, and releasing a value built for sealing.
#include <cstring>

#include "lsm/lsm_keyseal.h"
#include "platform/provider.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"

namespace {

// A forward-only view of the bytes of a sealed value.
struct ByteView {
  const uint8_t* bytes;
  uint32_t left;
};

// Takes one DER element with the tag from the front of the view; returns 0 with *element
// pointing at it and *elementLength its whole length, or the header's code, or
// VEM_LSM_ERR_MALFORMED for an element longer than the bytes that remain.
int32_t takeElement(ByteView* view, uint8_t tag, const uint8_t** element,
                    uint32_t* elementLength) {
  const int32_t rc = vem_lsm__der_header(tag, view->left, view->bytes, elementLength);
  if (rc != 0) return rc;
  if (*elementLength > view->left) return VEM_LSM_ERR_MALFORMED;
  *element = view->bytes;
  view->bytes += *elementLength;
  view->left -= *elementLength;
  return 0;
}

}  // namespace

int32_t vem_lsm__encode_sealed_value(uint64_t context, const vem_lsm_sealed_value* value,
                                     uint32_t* length, uint8_t** data) {
  *length = 0;
  *data = nullptr;
  KsrAlgorithmInfo encryptAlgInfo = {};
  int32_t rc = KSR_GetAlgorithmInfo(value->algorithm, &encryptAlgInfo);
  if (rc != 0) return rc;
  if (encryptAlgInfo.blockLength == 0) return VEM_LSM_ERR_NO_KEY_SIZE;

  uint8_t wrapped[VEM_LSM_WRAPPED_CONTENT_KEY_ROOM];
  int32_t wrappedLength = VEM_LSM_WRAPPED_CONTENT_KEY_ROOM;
  rc = vem_lsm__wrap_content_key(context, value->contentKey, wrapped, &wrappedLength);
  if (rc == 0) {
    KEYSEAL_ASSERT(wrappedLength >= 0 &&
                       static_cast<uint32_t>(wrappedLength) <= VEM_LSM_WRAPPED_CONTENT_KEY_ROOM,
                   "wrappedLength <= sizeof(wrapped)");
    KEYSEAL_ASSERT((value->cipherLength % encryptAlgInfo.blockLength) == 0,
                   "(value->cipherLength % encryptAlgInfo.blockLen) == 0");
    const uint64_t total = uint64_t{2} + encryptAlgInfo.identifierLength +
                           static_cast<uint32_t>(wrappedLength) + value->cipherLength;
    auto* out = total <= UINT32_MAX ? static_cast<uint8_t*>(vem_alloc(total)) : nullptr;
    if (out == nullptr) {
      rc = VEM_LSM_ERR_NO_MEMORY;
    } else {
      const uint32_t sealLen = static_cast<uint32_t>(total);
      uint8_t* p = out;
      *p++ = VEM_LSM_SEALED_VERSION;
      *p++ = 0;
      std::memcpy(p, value->algorithm, encryptAlgInfo.identifierLength);
      p += encryptAlgInfo.identifierLength;
      std::memcpy(p, wrapped, static_cast<uint32_t>(wrappedLength));
      p += wrappedLength;
      if (value->cipherLength != 0) std::memcpy(p, value->cipher, value->cipherLength);
      p += value->cipherLength;
      KEYSEAL_ASSERT(static_cast<uint64_t>(p - out) == sealLen, "p - *data == sealLen");
      *data = out;
      *length = sealLen;
    }
  }
  // The whole buffer: it holds no more than the wrapped length, and a failed wrapping may
  // have left any length behind.
  RtlSecureZeroMemory(wrapped, sizeof(wrapped));
  return rc;
}

int32_t vem_lsm__decode_sealed_value(uint64_t context, uint32_t length, const uint8_t* data,
                                     vem_lsm_sealed_value* value) {
  *value = {};
  value->contentKey = VEM_LSM_NO_KEY;
  if (length < 2) return VEM_LSM_ERR_MALFORMED;
  ByteView view = {data, length};
  value->version = view.bytes[0];
  value->reserved = view.bytes[1];
  view.bytes += 2;
  view.left -= 2;
  if (value->version != VEM_LSM_SEALED_VERSION) return VEM_LSM_ERR_BAD_VERSION;

  uint32_t elementLength = 0;
  int32_t rc = takeElement(&view, 0x06, &value->algorithm, &elementLength);
  if (rc != 0) return rc;
  KsrAlgorithmInfo info = {};
  rc = KSR_GetAlgorithmInfo(value->algorithm, &info);
  if (rc != 0) return rc;

  const uint8_t* wrapped = nullptr;
  rc = takeElement(&view, 0x30, &wrapped, &elementLength);
  if (rc != 0) return rc;
  rc = vem_lsm__unwrap_content_key(context, wrapped, elementLength, &value->contentKey);
  if (rc != 0) {
    // A failed unwrap leaves no key; the handle may not have been written at all.
    value->contentKey = VEM_LSM_NO_KEY;
    return rc;
  }
  value->cipher = view.bytes;
  value->cipherLength = view.left;
  return 0;
}

void vem_lsm__free_sealed_value(uint64_t context, vem_lsm_sealed_value* value) {
  if (value->contentKey != VEM_LSM_NO_KEY) KSR_DestroyObject(context, value->contentKey);
  if (value->cipher != nullptr) {
    auto* cipher = const_cast<uint8_t*>(value->cipher);
    RtlSecureZeroMemory(cipher, value->cipherLength);
    vem_free(cipher);
  }
  RtlSecureZeroMemory(value, sizeof(*value));
}
