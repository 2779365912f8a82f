// The handler of the states that take no step.
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

// Leaves the status word at failure; returns GSS_S_FAILURE with minor 22.
OM_uint32 gssBadState(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                      const void* in, uint32_t* outLength, void** out, uint32_t* status) {
  *minor = GSS_MINOR_BAD_INPUT;
  *status = KOVO_TRANS_STATUS_FAILED;
  return GSS_S_FAILURE;
}
