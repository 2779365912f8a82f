// The ipcextcli deliverable: the IPC External client module (method 0x2B1). Its client login
// method (the connection's check, then the client side of the proof exchange), and the client
// modules' load and unload hooks that start and drop the provider client.
#include "ipc/ipc_client_check.h"
#include "module/module_hooks.h"
#include "platform/export.h"
#include "platform/host.h"

// Init entry of the client login method; the argument is not used; returns 0.
KOVO_EXPORT int32_t LCM000002B1_Init(int32_t unused) { return clientModuleInit(unused); }

// Client login method of a host login; returns the proof exchange's verdict or the check's code.
KOVO_EXPORT int32_t LCM000002B1(MethodHandle handle) { return ipcClientLogin(handle); }

// Load hook: starts the provider client on the first load; returns the start's result, which
// the loader ignores.
__attribute__((constructor)) static int module_load() { return clientModuleLoad(); }

// Unload hook: drops the provider client at the last unload; returns 0.
__attribute__((destructor)) static int module_unload() { return moduleUnload(); }
