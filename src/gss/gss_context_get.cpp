// Lookup of a session record by login session id or by security-layer handle.
#include "gss/gss_assert.h"
#include "gss/gsslsm_ctx.h"

namespace {

// Checks a value read from the store; returns 0 with the record, or -1655.
int32_t gssCheckStoredContext(uint64_t length, GssLsmContext* context, GssLsmContext** out) {
  if (length != sizeof context || context == nullptr) return KOVO_ERR_NO_CONTEXT;
  GSS_ASSERT(context->state != SASL_STATE_NONE);
  *out = context;
  return 0;
}

}  // namespace

// Reads "GSS Context" of (kovoID, method id); returns 0 with the record or a code.
int32_t getGssContext(uint32_t kovoID, uint32_t methodId, GssLsmContext** out) {
  *out = nullptr;
  GssLsmContext* context = nullptr;
  uint64_t length = sizeof context;
  int32_t rc = SASLMech_GetMethodAttribute(kovoID, methodId, GSS_ATTR_CONTEXT, &length, &context);
  if (rc != 0) return rc;
  rc = gssCheckStoredContext(length, context, &context);
  if (rc != 0) return rc;
  GSS_ASSERT(context->kovoID == kovoID);
  *out = context;
  return 0;
}

// Reads "GSS Context" through a layer handle; returns 0 with the record or a code.
int32_t GSS_HandleToGssContext(SecLayerHandle handle, GssLsmContext** out) {
  *out = nullptr;
  GssLsmContext* context = nullptr;
  uint64_t length = sizeof context;
  int32_t rc = SecLayer_GetMethodAttribute(handle, GSS_ATTR_CONTEXT, &length, &context);
  if (rc != 0) return rc;
  return gssCheckStoredContext(length, context, out);
}
