// The wrap callback of the security layer: one outgoing message, framed with its length.
#include <cstring>

#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

// Wraps the message (sealed when the flags ask for confidentiality) and frames the token with
// its 4-byte big-endian length; returns 0 or a host code.
int32_t GSS_SecLayerWrap(SecLayerHandle handle, uint32_t flags, uint32_t inLength,
                         const void* in, uint32_t* outFlags, uint32_t* outLength, void** out) {
  *outFlags = 0;
  *outLength = 0;
  *out = nullptr;
  if ((flags & (KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY)) == 0) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  GssLsmContext* context = nullptr;
  if (const int32_t rc = GSS_HandleToGssContext(handle, &context); rc != 0) return rc;
  GssContextLock lock(context);
  if (context->state <= SASL_STATE_SSFREQ || context->gssContext == GSS_C_NO_CONTEXT) {
    return KOVO_ERR_NOT_AUTHENTICATED;
  }
  if (context->maxBuffer != 0 && inLength > context->maxBuffer) return GSS_ERR_MESSAGE_TOO_LONG;
  if (inLength != 0 && in == nullptr) return KOVO_ERR_BAD_ARGUMENT;

  gss_buffer_desc plain = {inLength, const_cast<void*>(in)};
  GssBufferGuard token;
  OM_uint32 minor = 0;
  const OM_uint32 major =
      gss_wrap(&minor, context->gssContext, (flags & KOVO_TRANS_STATUS_PRIVACY) ? 1 : 0,
               GSS_C_QOP_DEFAULT, &plain, nullptr, &token.buffer);
  if (GSS_ERROR(major)) {
    gssTraceSecLayerStatus(handle, GSS_LABEL_WRAP, major, minor);
    return gssStatusToError(major, minor);
  }
  if (token.buffer.value == nullptr) return 0;
  if (token.buffer.length > UINT32_MAX - GSS_FRAME_HEADER_SIZE) return KOVO_ERR_BAD_LENGTH;

  const auto tokenLength = static_cast<uint32_t>(token.buffer.length);
  auto* frame = static_cast<uint8_t*>(MAF_Malloc(uint64_t{tokenLength} + GSS_FRAME_HEADER_SIZE));
  if (frame == nullptr) return KOVO_ERR_NO_MEMORY;
  frame[0] = static_cast<uint8_t>(tokenLength >> 24);
  frame[1] = static_cast<uint8_t>(tokenLength >> 16);
  frame[2] = static_cast<uint8_t>(tokenLength >> 8);
  frame[3] = static_cast<uint8_t>(tokenLength);
  std::memcpy(frame + GSS_FRAME_HEADER_SIZE, token.buffer.value, tokenLength);
  *out = frame;
  *outLength = tokenLength + GSS_FRAME_HEADER_SIZE;
  *outFlags = flags & (KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY);
  return 0;
}
