// Storage of the module-wide values of an IPC External module.
#include "ipc/ipc_module_state.h"

int64_t moduleProcessId = 0;
