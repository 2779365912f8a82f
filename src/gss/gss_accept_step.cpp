// The accept step: one client token into the session's GSS security context.
#include "gss/gss_library.h"
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

// Accepts the token with the server's acceptor credential, hands out the reply token and moves
// the record on when the context completes; returns the accept's major status (a result that
// is neither complete, continue nor an error is refused as GSS_S_FAILURE).
OM_uint32 gssAcceptStep(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                        const void* in, uint32_t* outLength, void** out, uint32_t* status) {
  if (!gssLibraryLoaded()) {
    gssTraceSaslText(context->kovoID, GSS_LABEL_ACCEPT, "the GSSAPI library is not loaded");
    *minor = 0;
    *status = KOVO_TRANS_STATUS_FAILED;
    return GSS_S_FAILURE;
  }
  gss_cred_id_t credential = vem_sec_get_gss_acceptor_cred(gssServiceName, gssLdapServiceAliases);
  if (credential == GSS_C_NO_CREDENTIAL) {
    *status = KOVO_TRANS_STATUS_FAILED;
    *minor = GSS_MINOR_NO_CREDENTIAL;
    return GSS_S_FAILURE;
  }
  if (inLength != 0 && in == nullptr) {
    *minor = GSS_MINOR_BAD_INPUT;
    return GSS_S_FAILURE;
  }
  if (context->clientName != GSS_C_NO_NAME) {
    OM_uint32 ignored = 0;
    gssReleaseNameDl(&ignored, &context->clientName);
    context->clientName = GSS_C_NO_NAME;
  }

  gss_buffer_desc input = {inLength, const_cast<void*>(in)};
  GssBufferGuard output;
  OM_uint32 flags = 0;
  OM_uint32 major = gssAcceptSecContextDl(minor, &context->gssContext, credential, &input,
                                          GSS_C_NO_CHANNEL_BINDINGS, &context->clientName,
                                          &context->mechType, &output.buffer, &flags, nullptr,
                                          nullptr);
  context->retFlags = flags;
  if (gssCopyToken(minor, &output.buffer, outLength, out) != GSS_S_COMPLETE) {
    major = GSS_S_FAILURE;
  }
  if (major != GSS_S_COMPLETE && major != GSS_S_CONTINUE_NEEDED && !GSS_ERROR(major)) {
    // Supplementary bits alone: the token was not accepted as a step of this context.
    gssTraceSaslStatus(context->kovoID, GSS_LABEL_ACCEPT, major, *minor);
    MAF_Free(*out);
    *out = nullptr;
    *outLength = 0;
    *minor = 0;
    return GSS_S_FAILURE;
  }

  if (major == GSS_S_COMPLETE) {
    if (context->method == static_cast<int32_t>(METHOD_KERBEROS)) {
      context->state = SASL_STATE_SSFCAP;
      major = GSS_S_CONTINUE_NEEDED;
    } else {
      context->state = SASL_STATE_AUTHENTICATED;
    }
  }
  if (major == GSS_S_CONTINUE_NEEDED) {
    *status = KOVO_TRANS_STATUS_CONT;
  } else if (major == GSS_S_COMPLETE) {
    *status = KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_AUTHENTICATED;
  } else {
    gssTraceSaslStatus(context->kovoID, GSS_LABEL_ACCEPT, major, *minor);
  }
  return major;
}
