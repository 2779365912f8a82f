// The load-time set-up of a GSSAPI server module and its undoing: host callbacks, acceptor
// identity, service name, service-principal aliases and the GSSAPI library; and the module's
// load and unload hooks that run them.
#pragma once

#include <cstdint>

#include "module/module_state.h"
#include "platform/vemsdk.h"

// Codes of the set-up.
inline constexpr int32_t GSS_ERR_NO_HOST_NAME = -1658;    // the server has no DNS host name
inline constexpr int32_t GSS_ERR_ALIAS_NO_MEMORY = -150;  // the alias list cannot be built
inline constexpr int32_t GSS_ERR_ALIAS_KERBEROS = -255;   // a Kerberos call of the alias build

// Room of the first attribute read of the aliases, and the step and ceiling of its growth.
inline constexpr uint64_t GSS_SERVICE_NAMES_BUFFER_STEP = 4096;
inline constexpr uint64_t GSS_SERVICE_NAMES_BUFFER_LIMIT = 1024 * 1024;

// Registers the mechanism of a method id with the host and sets the module up, stopping at the
// first failure (what was done stays done); returns 0 or the failing step's code.
int32_t GSS_registerMechanism(uint32_t methodId);

// Removes the security-layer callbacks, then the free callback; returns 0 or the host's code.
int32_t GSS_unregisterMechanism(uint32_t methodId);

// Builds gssLdapServiceAliases from the domain controller's servicePrincipalName and
// samAccountName values in the default realm; returns 0, a directory code, -150 or -255.
int32_t GSS_lookupLdapServerAliases();

// Reads every samAccountName and servicePrincipalName value of the context's object into a new
// buffer (vem_alloc, the caller's) of AVA records; returns 0 with the buffer, the entry of
// samAccountName (or null) and the record count, or a code with the outputs cleared.
int32_t gssReadServiceNames(VemContext directory, void** buffer, AVA** accountName,
                            uint32_t* count);

// Replaces the first five characters of an "LDAP/" principal text with "cifs/".
void gssLdapToCifsName(char* text);

// The load hook's work for a module of this method id: on the first load records the process
// id, starts the provider client through start (KSR_Init in a module; null where the process
// has no provider client) and, when that gave 0 or -1498, sets the mechanism up; raises the
// load count. Returns the start's result (-1498 counted as 0) or the set-up's.
int32_t gssModuleLoad(uint32_t methodId, ModuleProviderStart start = nullptr);

// The unload hook's work: unregisters the mechanism and, when the host agrees, lowers the load
// count and at the last unload drops the provider client through stop (KSR_Shutdown in a
// module; null where there is none); returns 0 or the host's refusal (nothing else changed).
int32_t gssModuleUnload(uint32_t methodId, ModuleProviderStop stop = nullptr);
