// The ipcextsrv deliverable: the IPC External server module (method 0x2B1). Its SASL
// mechanism, its server login method (the server side of the proof exchange), and the load and
// unload hooks that start and drop the provider client.
#include "ipc/ipc_sasl_external.h"
#include "lsm/lsm_proof.h"
#include "module/module_hooks.h"
#include "platform/export.h"
#include "platform/host.h"

// Init entry of the server login method; the argument is not used; returns 0.
KOVO_EXPORT int32_t LSM000002B1_Init(int32_t) { return 0; }

// Server login method of a host login: the server side of the proof exchange; returns the
// channel outcome.
KOVO_EXPORT int32_t LSM000002B1(MethodHandle handle) {
  return vem_lsm__server_proof_exchange(handle, METHOD_IPC_EXTERNAL);
}

// The SASL mechanism of IPC External binds: one step per call of the host's SASL layer;
// returns 0, a negative code, or the verdict's first byte in the final step.
KOVO_EXPORT int32_t SASL_IPCExternal(uint32_t kovoID, const char* authzid, uint32_t inLength,
                                     const void* in, uint32_t* outLength, void** out,
                                     uint32_t* status) {
  return ipcSaslExternal(kovoID, authzid, inLength, in, outLength, out, status);
}

// Load hook: records the process id and starts the provider client on the first load;
// returns the start's result, which the loader ignores.
__attribute__((constructor)) static int module_load() { return ipcServerModuleLoad(); }

// Unload hook: drops the provider client at the last unload; returns 0.
__attribute__((destructor)) static int module_unload() { return moduleUnload(); }
