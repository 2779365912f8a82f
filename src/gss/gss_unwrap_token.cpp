// Unwrapping a peer's token that lies in a buffer the mechanism must not write into.
#include <cstdlib>
#include <cstring>

#include "gss/gss_sasl.h"
#include "gss/gss_status.h"
#include "platform/vemsdk.h"

// Unwraps length bytes at token into plain, leaving the caller's bytes as they were: the GSSAPI
// library rearranges an integrity-only token in place, so it is handed a private copy, which is
// cleared and freed afterwards. Returns the GSS major status of gss_unwrap, or GSS_S_FAILURE
// with minor 12 when the copy cannot be allocated.
OM_uint32 gssUnwrapToken(OM_uint32* minor, gss_ctx_id_t context, const uint8_t* token,
                         size_t length, gss_buffer_t plain, int* confidential) {
  void* copy = std::malloc(length != 0 ? length : 1);
  if (copy == nullptr) {
    *minor = GSS_MINOR_NO_MEMORY;
    return GSS_S_FAILURE;
  }
  if (length != 0) std::memcpy(copy, token, length);
  gss_buffer_desc wrapped = {length, copy};
  const OM_uint32 major = gss_unwrap(minor, context, &wrapped, plain, confidential, nullptr);
  RtlSecureZeroMemory(copy, length);
  std::free(copy);
  return major;
}
