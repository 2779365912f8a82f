// The load and unload hooks of the IPC External server module and of the client modules.
#include "module/module_hooks.h"

#include "module/module_state.h"
#include "provider/provider_client.h"

// Counts a load of ipcextsrv, starting the provider client on the first; returns the start's
// result.
int32_t ipcServerModuleLoad() {
  bool first = false;
  return moduleCountLoad(KSR_Init, true, &first);
}

// Counts a load of a client module, starting the provider client on the first; returns the
// start's result.
int32_t clientModuleLoad() {
  bool first = false;
  return moduleCountLoad(KSR_Init, false, &first);
}

// Counts an unload, dropping the provider client at the last; returns 0.
int32_t moduleUnload() {
  moduleCountUnload(KSR_Shutdown);
  return 0;
}

// Returns 0 whatever the argument.
int32_t clientModuleInit(int32_t) { return 0; }
