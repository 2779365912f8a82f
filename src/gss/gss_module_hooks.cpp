// The work of a GSSAPI server module's load and unload hooks.
#include <unistd.h>

#include "gss/gss_login.h"
#include "lsm/module_process.h"
#include "gss/gss_setup.h"

// Sets the module up on its first load and counts the load; returns the set-up's result.
int32_t gssModuleLoad(uint32_t methodId) {
  int32_t rc = 0;
  if (moduleLoadCount <= 0) {
    moduleProcessId = static_cast<int64_t>(getpid());
    rc = GSS_registerMechanism(methodId);
  }
  ++moduleLoadCount;
  return rc;
}

// Undoes the registration and counts the unload; a refusal changes nothing else.
int32_t gssModuleUnload(uint32_t methodId) {
  const int32_t rc = GSS_unregisterMechanism(methodId);
  if (rc != 0) return rc;
  --moduleLoadCount;
  return 0;
}
