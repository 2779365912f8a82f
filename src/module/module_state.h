// Module-wide values of a login module, one definition per module: the load count, the
// process id of the directory server process and the module's identity token; and the parts of
// the load and unload hooks that every module shares (counting the loads, starting and
// dropping the module's provider client).
#pragma once

#include <cstdint>

// Times the module has been loaded, less the unloads; no lock (the loader runs the hooks one
// at a time).
extern int32_t moduleLoadCount;

// Process id of the directory server process, recorded by a server module's first load before
// any bind and only read afterwards.
extern int64_t moduleProcessId;

// The module's identity for its provider client: a word whose value is its own address.
extern void* moduleIdentityToken;

// Starts the module's provider client with an identity (KSR_Init in a module); 0 or a code.
using ModuleProviderStart = int32_t (*)(void* identity);
// Drops one reference of the module's provider client (KSR_Shutdown in a module).
using ModuleProviderStop = void (*)();

// Counts one load. On the first (the count not above 0) it records the process id when asked
// and starts the provider client with moduleIdentityToken through start (null: this process
// has no provider client to start). Returns the start's result, a refused start (-1498)
// counted as 0, or 0 when nothing was started; *first tells whether it was the first load.
int32_t moduleCountLoad(ModuleProviderStart start, bool recordProcessId, bool* first);

// Counts one unload; when the count is then not above 0, drops the provider-client reference
// through stop (null: none to drop).
void moduleCountUnload(ModuleProviderStop stop);
