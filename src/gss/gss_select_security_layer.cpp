// The client's security-layer choice of a Kerberos bind (RFC 4752): the layer, the client's
// largest message and an optional authorization id, unwrapped and checked.
#include <cstdlib>
#include <cstring>

#include "gss/gss_cursor.h"
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

namespace {

// Context flags a choice's layer byte asks for.
uint32_t gssWantedFlags(uint8_t layer) {
  return ((layer & GSS_OFFER_LAYER_CONFIDENTIALITY) ? GSS_CONTEXT_FLAG_CONFIDENTIALITY : 0) |
         ((layer & GSS_OFFER_LAYER_INTEGRITY) ? GSS_CONTEXT_FLAG_INTEGRITY : 0);
}

}  // namespace

// Unwraps the choice, checks the layer against the context, settles the maximum buffer and
// keeps the authorization id; returns GSS_S_COMPLETE or a failure.
OM_uint32 gssSelectSecurityLayer(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                                 const void* in, uint32_t* outLength, void** out,
                                 uint32_t* status) {
  GssBufferGuard plain;
  OM_uint32 major = gssUnwrapToken(minor, context->gssContext, static_cast<const uint8_t*>(in),
                                   in != nullptr ? inLength : 0, &plain.buffer, nullptr);
  if (gssMessageRefused(major)) {
    gssTraceSaslStatus(context->kovoID, GSS_LABEL_UNWRAP, major, *minor);
    if (GSS_ERROR(major)) return major;
    *minor = 0;  // a replayed or out-of-sequence choice
    return GSS_S_FAILURE;
  }

  ByteCursor cursor = Cursor_Make(static_cast<const uint8_t*>(plain.buffer.value),
                                  plain.buffer.length);
  uint8_t layer = 0;
  uint32_t clientMax = 0;
  if (!Cursor_Take(&cursor, &layer) || !gssTakeBigEndian(&cursor, 3, &clientMax)) {
    *minor = GSS_MINOR_SHORT_LAYER;
    return GSS_S_DEFECTIVE_TOKEN;
  }
  // The authorization id is taken up to its length: one with a NUL would name another user.
  if (cursor.left != 0 && std::memchr(cursor.data, 0, cursor.left) != nullptr) {
    *minor = GSS_MINOR_BAD_INPUT;
    return GSS_S_FAILURE;
  }
  const uint32_t wanted = gssWantedFlags(layer);
  if (wanted == 0 ? (layer & GSS_OFFER_LAYER_NONE) == 0 : (wanted & ~context->retFlags) != 0) {
    *minor = GSS_MINOR_BAD_INPUT;
    return GSS_S_BAD_QOP;
  }
  context->retFlags =
      (context->retFlags & ~(GSS_CONTEXT_FLAG_CONFIDENTIALITY | GSS_CONTEXT_FLAG_INTEGRITY)) |
      wanted;
  context->maxBuffer = clientMax;

  if (wanted != 0) {
    OM_uint32 limit = 0;
    major = gss_wrap_size_limit(minor, context->gssContext,
                                (wanted & GSS_CONTEXT_FLAG_CONFIDENTIALITY) != 0 ? 1 : 0,
                                GSS_C_QOP_DEFAULT, context->maxBuffer, &limit);
    if (GSS_ERROR(major)) {
      gssTraceSaslStatus(context->kovoID, GSS_LABEL_WRAP_SIZE_LIMIT, major, *minor);
      return major;
    }
    context->maxBuffer = limit;
  }
  if (const int32_t rc = SASLMech_PutMethodAttribute(context->kovoID, 0, GSS_ATTR_BUFFER_SIZE,
                                                     sizeof context->maxBuffer,
                                                     &context->maxBuffer);
      rc != 0) {
    *minor = static_cast<OM_uint32>(rc);
    return GSS_S_HOST_REFUSAL;
  }

  if (cursor.left != 0) {
    char* authzid = static_cast<char*>(std::malloc(cursor.left + 1));
    if (authzid == nullptr) {
      *minor = GSS_MINOR_NO_MEMORY;
      return GSS_S_FAILURE;
    }
    std::memcpy(authzid, cursor.data, cursor.left);
    authzid[cursor.left] = '\0';
    std::free(context->authzid);
    context->authzid = authzid;
  }
  context->state = SASL_STATE_AUTHENTICATED;
  *status = KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_AUTHENTICATED;
  return GSS_S_COMPLETE;
}
