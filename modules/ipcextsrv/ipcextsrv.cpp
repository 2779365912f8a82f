// The ipcextsrv deliverable: the IPC External server module's exports.
#include "ipc/ipc_sasl_external.h"
#include "platform/export.h"

// The SASL mechanism of IPC External binds: one step per call of the host's SASL layer;
// returns 0, a negative code, or the verdict's first byte in the final step.
KOVO_EXPORT int32_t SASL_IPCExternal(uint32_t kovoID, const char* authzid, uint32_t inLength,
                                     const void* in, uint32_t* outLength, void** out,
                                     uint32_t* status) {
  return ipcSaslExternal(kovoID, authzid, inLength, in, outLength, out, status);
}
