// Module-wide values of an IPC External module, written once by its load hook and only read
// afterwards.
#pragma once

#include <cstdint>

// Process id of the directory server process, recorded when the server module is first
// loaded; the IPC External mechanism opens its directory contexts with it.
extern int64_t moduleProcessId;
