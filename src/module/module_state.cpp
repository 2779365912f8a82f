// Module-wide values of a login module and the counting of its loads and unloads.
#include "module/module_state.h"

#include <unistd.h>

#include "platform/provider.h"

int32_t moduleLoadCount = 0;
int64_t moduleProcessId = 0;
void* moduleIdentityToken = &moduleIdentityToken;

// Counts a load, starting the provider client on the first; returns the start's result
// (-1498 counted as 0) or 0.
int32_t moduleCountLoad(ModuleProviderStart start, bool recordProcessId, bool* first) {
  int32_t rc = 0;
  *first = moduleLoadCount <= 0;
  if (*first) {
    if (recordProcessId) moduleProcessId = static_cast<int64_t>(getpid());
    if (start != nullptr) rc = start(moduleIdentityToken);
    // A provider that refuses the client leaves it down; the module loads all the same, and
    // every provider call then answers -1496.
    if (rc == KSR_ERR_REFUSED) rc = 0;
  }
  ++moduleLoadCount;
  return rc;
}

// Counts an unload; drops the provider client when no load is left.
void moduleCountUnload(ModuleProviderStop stop) {
  --moduleLoadCount;
  if (moduleLoadCount <= 0 && stop != nullptr) stop();
}
