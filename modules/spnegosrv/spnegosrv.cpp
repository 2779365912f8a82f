// The spnegosrv deliverable: the SPNEGO server module (method 0x2B2). Its SASL mechanism, its
// server login method (SPNEGO takes no part in the proof exchange), and the load and unload
// hooks that start the provider client and set the mechanism up, and undo both.
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"
#include "platform/export.h"
#include "platform/host.h"
#include "provider/provider_client.h"

// Init entry of the server login method; the argument is not used; returns 0.
KOVO_EXPORT int32_t LSM000002B2_Init(int32_t) { return 0; }

// Server login method of a host login: SPNEGO has no proof exchange; returns -1693.
KOVO_EXPORT int32_t LSM000002B2(MethodHandle) { return KOVO_ERR_NOT_SUPPORTED; }

// The SASL GSSAPI mechanism of SPNEGO: one step of a bind; the authorization-id argument
// is not read.
KOVO_EXPORT int32_t SASL_GSSNegotiate(uint32_t kovoID, const char* authzid, uint32_t inLength,
                                      const void* in, uint32_t* outLength, void** out,
                                      uint32_t* status) {
  return GSS_AcceptSecContext(kovoID, METHOD_SPNEGO, authzid, inLength, in, outLength, out, status);
}

// Load hook: starts the provider client and sets the mechanism up on the first load; returns
// the start's or the set-up's result, which the loader ignores.
__attribute__((constructor)) static int module_load() {
  return gssModuleLoad(METHOD_SPNEGO, KSR_Init);
}

// Unload hook: removes the host callbacks and drops the provider client at the last unload;
// returns 0 or the host's refusal.
__attribute__((destructor)) static int module_unload() {
  return gssModuleUnload(METHOD_SPNEGO, KSR_Shutdown);
}
