// The work of a GSSAPI server module's load and unload hooks.
#include "gss/gss_setup.h"
#include "module/module_state.h"

// Starts the provider client and sets the module up on its first load, and counts the load;
// returns the start's result (-1498 counted as 0) or the set-up's.
int32_t gssModuleLoad(uint32_t methodId, ModuleProviderStart start) {
  bool first = false;
  int32_t rc = moduleCountLoad(start, true, &first);
  if (first && rc == 0) rc = GSS_registerMechanism(methodId);
  return rc;
}

// Undoes the registration and counts the unload; a refusal changes nothing else.
int32_t gssModuleUnload(uint32_t methodId, ModuleProviderStop stop) {
  const int32_t rc = GSS_unregisterMechanism(methodId);
  if (rc != 0) return rc;
  moduleCountUnload(stop);
  return 0;
}
