// One SASL step of a GSSAPI bind: record lookup, the handler of the record's state, and what
// the step reports to the host.
#include "gss/gss_assert.h"
#include "gss/gss_login.h"
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

// The handler of the states that take no step: leaves the status word at failure; returns
// GSS_S_FAILURE with minor 22.
OM_uint32 gssBadState(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                      const void* in, uint32_t* outLength, void** out, uint32_t* status) {
  *minor = GSS_MINOR_BAD_INPUT;
  *status = KOVO_TRANS_STATUS_FAILED;
  return GSS_S_FAILURE;
}

const GssStepHandler gssStateTable[6] = {
    gssBadState,            // SASL_STATE_NONE
    gssAcceptStep,          // SASL_STATE_AUTHNEG
    gssOfferSecurityLayer,  // SASL_STATE_SSFCAP
    gssSelectSecurityLayer, // SASL_STATE_SSFREQ
    gssCompleteLogin,       // SASL_STATE_AUTHENTICATED
    gssBadState,            // SASL_STATE_LOGIN_COMPLETE
};

namespace {

// After the authorising step or the layer switch failed: the step reports failure, and the
// record gives up its held token and security context so that no later verdict or message can
// complete it.
void gssAbandonLogin(GssLsmContext* context, uint32_t* status) {
  *status = KOVO_TRANS_STATUS_FAILED;
  MAF_Free(context->savedToken);
  context->savedToken = nullptr;
  context->savedTokenLength = 0;
  OM_uint32 minor = 0;
  if (context->gssContext != GSS_C_NO_CONTEXT) {
    gss_delete_sec_context(&minor, &context->gssContext, GSS_C_NO_BUFFER);
    context->gssContext = GSS_C_NO_CONTEXT;
  }
  context->state = SASL_STATE_LOGIN_COMPLETE;
}

// Runs the handler of the record's state and turns its major status into the step's result;
// the record is locked by the caller.
int32_t gssRunStep(GssLsmContext* context, uint32_t inLength, const void* in,
                   uint32_t* outLength, void** out, uint32_t* status) {
  GSS_ASSERT(context->state <= SASL_STATE_LOGIN_COMPLETE);
  OM_uint32 minor = 0;
  const OM_uint32 major_status =
      gssStateTable[context->state](&minor, context, inLength, in, outLength, out, status);

  if ((*status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0) {
    GSS_ASSERT(context->state == SASL_STATE_AUTHENTICATED);
    GSS_ASSERT(major_status == GSS_S_COMPLETE);
    GSS_ASSERT(*status & KOVO_TRANS_STATUS_SUCCESS);
    context->savedToken = *out;
    context->savedTokenLength = *outLength;
    *out = nullptr;
    *outLength = 0;
    const int32_t rc = gssCanDo(context, outLength, out, status);
    if (rc != 0) gssAbandonLogin(context, status);
    return rc;
  }
  if (GSS_ERROR(major_status)) {
    GSS_ASSERT((*status & KOVO_TRANS_STATUS_SUCCESS) == 0);
    if (major_status == GSS_S_HOST_REFUSAL) return static_cast<int32_t>(minor);
    return gssStatusToError(major_status, minor);
  }
  GSS_ASSERT_TEXT(major_status == (*status == KOVO_TRANS_STATUS_CONT ? GSS_S_CONTINUE_NEEDED
                                                                      : GSS_S_COMPLETE),
                  "major_status == (*status == KOVO_TRANS_STATUS_CONT) ? GSS_S_CONTINUE_NEEDED"
                  " : GSS_S_COMPLETE");
  return 0;
}

}  // namespace

// Finds or creates the session's record, runs the step under the record's lock and switches
// the session's security layer when the step settled one; returns 0 or a host code.
int32_t GSS_AcceptSecContext(uint32_t kovoID, uint32_t methodId, const char* authzidArgument,
                             uint32_t inLength, const void* in, uint32_t* outLength, void** out,
                             uint32_t* status) {
  GssLsmContext* context = nullptr;
  int32_t rc = getGssContext(kovoID, methodId, &context);
  if (rc == KOVO_ERR_NO_ATTRIBUTE) rc = newGssContext(kovoID, methodId, &context);
  if (rc != 0) return rc;

  *outLength = 0;
  *out = nullptr;
  *status = KOVO_TRANS_STATUS_FAILED;
  GssContextLock lock(context);
  rc = gssRunStep(context, inLength, in, outLength, out, status);
  if ((*status & (KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY)) != 0) {
    rc = SASLMech_SetSecurityLayerMethod(kovoID, methodId);
    if (rc != 0) {
      // Without its layer the login is not to go on: the final step fails and hands out
      // nothing.
      MAF_Free(*out);
      *out = nullptr;
      *outLength = 0;
      gssAbandonLogin(context, status);
      *status |= KOVO_TRANS_STATUS_FINAL;
    }
  }
  return rc;
}
