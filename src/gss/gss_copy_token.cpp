// Hand-over of a GSS output token to the host.
#include <cstring>

#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

OM_uint32 gssCopyToken(OM_uint32* minor, const gss_buffer_desc* token, uint32_t* outLength,
                       void** out) {
  *outLength = 0;
  *out = nullptr;
  if (token->value == nullptr) return GSS_S_COMPLETE;
  if (token->length > UINT32_MAX) {
    *minor = GSS_MINOR_BAD_INPUT;
    return GSS_S_FAILURE;
  }
  void* copy = MAF_Malloc(token->length != 0 ? token->length : 1);
  if (copy == nullptr) {
    *minor = GSS_MINOR_NO_MEMORY;
    return GSS_S_FAILURE;
  }
  if (token->length != 0) std::memcpy(copy, token->value, token->length);
  *out = copy;
  *outLength = static_cast<uint32_t>(token->length);
  return GSS_S_COMPLETE;
}
