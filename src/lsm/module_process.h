// The process id a module opens its directory contexts for.
#pragma once

#include <cstdint>

// Process id of the directory server process, recorded by the module's load hook before any
// bind and only read afterwards.
extern int64_t moduleProcessId;
