// The security-layer offer of a Kerberos bind (RFC 4752): the layers the context can give and
// the largest message, wrapped without confidentiality.
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"

OM_uint32 gssOfferSecurityLayer(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                                const void* in, uint32_t* outLength, void** out,
                                uint32_t* status) {
  uint8_t offer[GSS_OFFER_MESSAGE_SIZE] = {
      static_cast<uint8_t>(
          GSS_OFFER_LAYER_NONE |
          ((context->retFlags & GSS_CONTEXT_FLAG_INTEGRITY) ? GSS_OFFER_LAYER_INTEGRITY : 0) |
          ((context->retFlags & GSS_CONTEXT_FLAG_CONFIDENTIALITY) ? GSS_OFFER_LAYER_CONFIDENTIALITY
                                                                  : 0)),
      static_cast<uint8_t>(context->maxBuffer >> 16),
      static_cast<uint8_t>(context->maxBuffer >> 8),
      static_cast<uint8_t>(context->maxBuffer),
  };
  gss_buffer_desc plain = {sizeof offer, offer};
  GssBufferGuard wrapped;
  OM_uint32 major = gss_wrap(minor, context->gssContext, 0, GSS_C_QOP_DEFAULT, &plain, nullptr,
                             &wrapped.buffer);
  if (GSS_ERROR(major)) {
    gssTraceSaslStatus(context->kovoID, GSS_LABEL_WRAP, major, *minor);
    return major;
  }
  major = gssCopyToken(minor, &wrapped.buffer, outLength, out);
  if (major != GSS_S_COMPLETE) return major;
  context->state = SASL_STATE_SSFREQ;
  *status = KOVO_TRANS_STATUS_CONT;
  return GSS_S_CONTINUE_NEEDED;
}
