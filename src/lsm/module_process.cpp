// Storage of the module's process id: one definition for every subsystem of a module.
#include "lsm/module_process.h"

int64_t moduleProcessId = 0;
