// The unwrap callback of the security layer: one incoming framed message.
#include <cstring>

#include "gss/gss_cursor.h"
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

// Reads the frame's length, unwraps that many bytes after it (later bytes are ignored) and
// hands out the plaintext; returns 0 or a host code. A GSS result with a supplementary status
// (duplicate, old, unsequenced or gap token) is refused, so a replayed or reordered frame is
// never delivered.
int32_t GSS_SecLayerUnwrap(SecLayerHandle handle, uint32_t flags, uint32_t inLength,
                           const void* in, uint32_t* outFlags, uint32_t* outLength, void** out) {
  *outFlags = 0;
  *outLength = 0;
  *out = nullptr;
  GssLsmContext* context = nullptr;
  if (const int32_t rc = GSS_HandleToGssContext(handle, &context); rc != 0) return rc;
  GssContextLock lock(context);
  if (context->state <= SASL_STATE_SSFREQ || context->gssContext == GSS_C_NO_CONTEXT) {
    return KOVO_ERR_NOT_AUTHENTICATED;
  }
  ByteCursor cursor = Cursor_Make(static_cast<const uint8_t*>(in), inLength);
  uint32_t tokenLength = 0;
  if (!gssTakeBigEndian(&cursor, 4, &tokenLength) || tokenLength > cursor.left) {
    return KOVO_ERR_BAD_LENGTH;
  }

  GssBufferGuard plain;
  OM_uint32 minor = 0;
  int confidential = 0;
  const OM_uint32 major = gssUnwrapToken(&minor, context->gssContext, cursor.data, tokenLength,
                                         &plain.buffer, &confidential);
  if (gssMessageRefused(major)) {
    gssTraceSecLayerStatus(handle, GSS_LABEL_UNWRAP, major, minor);
    return GSS_ERROR(major) ? gssStatusToError(major, minor) : KOVO_ERR_FAILURE;
  }
  if (plain.buffer.value == nullptr) return 0;
  if (plain.buffer.length > UINT32_MAX) return KOVO_ERR_BAD_LENGTH;

  const uint64_t length = plain.buffer.length;
  void* copy = MAF_Malloc(length != 0 ? length : 1);
  if (copy == nullptr) return KOVO_ERR_NO_MEMORY;
  if (length != 0) std::memcpy(copy, plain.buffer.value, length);
  *out = copy;
  *outLength = static_cast<uint32_t>(length);
  *outFlags = KOVO_TRANS_STATUS_INTEGRITY | (confidential ? KOVO_TRANS_STATUS_PRIVACY : 0u);
  return 0;
}
