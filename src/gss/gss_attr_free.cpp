// The method-attribute free callback and the release of what the mechanism stores: the
// session record ("GSS Context") and the decoded PAC ("KERB AUTH DATA PAC").
#include <cstdlib>

#include "gss/gss_assert.h"
#include "gss/gss_library.h"
#include "gss/gsslsm_ctx.h"

// Dispatches on the attribute's exact UTF-16 name; returns the release's result or -1643.
int32_t gssMethodAttrFree(const char16_t* name, uint64_t length, void* value) {
  if (name == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  if (DSunicmp(name, GSS_ATTR_CONTEXT) == 0) return freeGssContext(length, value);
  if (DSunicmp(name, GSS_ATTR_PAC) == 0) return gssFreePac(length, value);
  if (DSunicmp(name, GSS_ATTR_BUFFER_SIZE) == 0) return 0;
  return KOVO_ERR_BAD_ARGUMENT;
}

// Releases everything the record holds under its lock, zeroes and frees it; returns 0.
int32_t freeGssContext(uint64_t len, void* value) {
  auto* slot = static_cast<GssLsmContext**>(value);
  if (slot == nullptr || *slot == nullptr) return 0;
  GssLsmContext* context = *slot;
  GSS_ASSERT(len == sizeof(context));

  pthread_mutex_lock(&context->mutex);
  context->kovoID = 0;
  context->method = 0;
  OM_uint32 minor = 0;
  if (context->gssContext != GSS_C_NO_CONTEXT) {
    GSS_ASSERT(context->state >= SASL_STATE_AUTHNEG);
    gss_delete_sec_context(&minor, &context->gssContext, GSS_C_NO_BUFFER);
    context->gssContext = GSS_C_NO_CONTEXT;
  }
  if (context->clientName != GSS_C_NO_NAME) {
    GSS_ASSERT(context->state >= SASL_STATE_AUTHNEG);
    gssReleaseNameDl(&minor, &context->clientName);
    context->clientName = GSS_C_NO_NAME;
  }
  if (context->authzid != nullptr) {
    GSS_ASSERT(context->state >= SASL_STATE_SSFCAP);
    std::free(context->authzid);
    context->authzid = nullptr;
  }
  if (context->savedToken != nullptr) {
    GSS_ASSERT(context->state >= SASL_STATE_AUTHENTICATED);
    MAF_Free(context->savedToken);
    context->savedToken = nullptr;
    context->savedTokenLength = 0;
  }
  context->state = SASL_STATE_NONE;
  pthread_mutex_unlock(&context->mutex);
  pthread_mutex_destroy(&context->mutex);

  RtlSecureZeroMemory(context, sizeof *context);
  std::free(context);
  *slot = nullptr;
  return 0;
}

// Releases the decoded logon information and its block, clears the value; returns 0.
int32_t gssFreePac(uint64_t length, void* value) {
  auto* slot = static_cast<KERB_VALIDATION_INFO**>(value);
  if (slot == nullptr || *slot == nullptr) return 0;
  free_KERB_VALIDATION_INFO(*slot);
  std::free(*slot);
  *slot = nullptr;
  return 0;
}
