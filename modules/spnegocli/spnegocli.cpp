// The spnegocli deliverable: the SPNEGO client module (method 0x2B2). SPNEGO takes no part in
// the proof exchange; the module carries the client modules' init entry and their load and
// unload hooks that start and drop the provider client.
#include "module/module_hooks.h"
#include "platform/export.h"
#include "platform/host.h"

// Init entry of the client login method; the argument is not used; returns 0.
KOVO_EXPORT int32_t LCM000002B2_Init(int32_t unused) { return clientModuleInit(unused); }

// Client login method of a host login: SPNEGO has no proof exchange; returns -1693.
KOVO_EXPORT int32_t LCM000002B2(MethodHandle) { return KOVO_ERR_NOT_SUPPORTED; }

// Load hook: starts the provider client on the first load; returns the start's result, which
// the loader ignores.
__attribute__((constructor)) static int module_load() { return clientModuleLoad(); }

// Unload hook: drops the provider client at the last unload; returns 0.
__attribute__((destructor)) static int module_unload() { return moduleUnload(); }
