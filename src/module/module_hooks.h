// The load and unload hooks of the IPC External server module and of the three client
// modules, and the client modules' init entry.
#pragma once

#include <cstdint>

// Load hook, server form (ipcextsrv): on the first load records the process id and starts the
// provider client; raises the load count. Returns the start's result (-1498 counted as 0).
int32_t ipcServerModuleLoad();

// Load hook, client form (ipcextcli, kerbcli, spnegocli): as the server form without the
// process id.
int32_t clientModuleLoad();

// Unload hook of ipcextsrv and the client modules: lowers the load count and drops the
// provider client at the last unload; returns 0.
int32_t moduleUnload();

// Init entry of the client modules' login methods (LCM000002B1_Init, LCM000002B2_Init): the
// argument is not used; returns 0.
int32_t clientModuleInit(int32_t unused);
