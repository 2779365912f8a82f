// The final step of a bind: the host's verdict on the login sequence.
#include <cstring>

#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

// Reads the 4-byte verdict; for 0 hands out the held token with the settled layer's status
// bits and ends the exchange; returns GSS_S_COMPLETE or GSS_S_FAILURE.
OM_uint32 gssCompleteLogin(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                           const void* in, uint32_t* outLength, void** out, uint32_t* status) {
  uint32_t verdict = 0;
  if (inLength != sizeof verdict || in == nullptr) {
    *minor = GSS_MINOR_BAD_INPUT;
    return GSS_S_FAILURE;
  }
  *status = KOVO_TRANS_STATUS_FINAL;
  std::memcpy(&verdict, in, sizeof verdict);
  if (verdict != 0) {
    *status |= KOVO_TRANS_STATUS_FAILED;
    *minor = 0;
    return GSS_S_FAILURE;
  }
  *status |= KOVO_TRANS_STATUS_SUCCESS;
  if (context->retFlags & GSS_CONTEXT_FLAG_INTEGRITY) *status |= KOVO_TRANS_STATUS_INTEGRITY;
  if (context->retFlags & GSS_CONTEXT_FLAG_CONFIDENTIALITY) *status |= KOVO_TRANS_STATUS_PRIVACY;
  *out = context->savedToken;
  *outLength = static_cast<uint32_t>(context->savedTokenLength);
  context->savedToken = nullptr;
  context->savedTokenLength = 0;
  context->state = SASL_STATE_LOGIN_COMPLETE;
  return GSS_S_COMPLETE;
}
