// The kerbsrv deliverable: the Kerberos V5 server module (method 0x2B4). Its SASL mechanism,
// and the load and unload hooks that set the mechanism up and undo it.
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"
#include "platform/export.h"
#include "platform/host.h"

// The SASL GSSAPI mechanism of Kerberos V5: one step of a bind; the authorization-id argument
// is not read (the mechanism's authorization id comes with the security-layer choice).
KOVO_EXPORT int32_t SASL_GSSKerberos(uint32_t kovoID, const char* authzid, uint32_t inLength,
                                     const void* in, uint32_t* outLength, void** out,
                                     uint32_t* status) {
  return GSS_AcceptSecContext(kovoID, METHOD_KERBEROS, authzid, inLength, in, outLength, out,
                              status);
}

// Load hook: sets the mechanism up on the first load; returns the set-up's result, which the
// loader ignores.
__attribute__((constructor)) static int module_load() { return gssModuleLoad(METHOD_KERBEROS); }

// Unload hook: removes the host callbacks; returns 0 or the host's refusal.
__attribute__((destructor)) static int module_unload() {
  return gssModuleUnload(METHOD_KERBEROS);
}
