// The kerbsrv deliverable: the Kerberos V5 server module (method 0x2B4). Its SASL mechanism,
// its server login method (the server side of the proof exchange), and the load and unload
// hooks that start the provider client and set the mechanism up, and undo both.
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"
#include "lsm/lsm_proof.h"
#include "platform/export.h"
#include "platform/host.h"
#include "provider/provider_client.h"

// Init entry of the server login method; the argument is not used; returns 0.
KOVO_EXPORT int32_t LSM000002B4_Init(int32_t) { return 0; }

// Server login method of a host login: the server side of the proof exchange; returns the
// channel outcome.
KOVO_EXPORT int32_t LSM000002B4(MethodHandle handle) {
  return vem_lsm__server_proof_exchange(handle, METHOD_KERBEROS);
}

// The SASL GSSAPI mechanism of Kerberos V5: one step of a bind; the authorization-id argument
// is not read (the mechanism's authorization id comes with the security-layer choice).
KOVO_EXPORT int32_t SASL_GSSKerberos(uint32_t kovoID, const char* authzid, uint32_t inLength,
                                     const void* in, uint32_t* outLength, void** out,
                                     uint32_t* status) {
  return GSS_AcceptSecContext(kovoID, METHOD_KERBEROS, authzid, inLength, in, outLength, out,
                              status);
}

// Load hook: starts the provider client and sets the mechanism up on the first load; returns
// the start's or the set-up's result, which the loader ignores.
__attribute__((constructor)) static int module_load() {
  return gssModuleLoad(METHOD_KERBEROS, KSR_Init);
}

// Unload hook: removes the host callbacks and drops the provider client at the last unload;
// returns 0 or the host's refusal.
__attribute__((destructor)) static int module_unload() {
  return gssModuleUnload(METHOD_KERBEROS, KSR_Shutdown);
}
