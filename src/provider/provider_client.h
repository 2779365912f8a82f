// Start and stop of the module's provider client: reference-counted under the client's spin
// lock, with the provider proving itself through the handshake before the client is up.
#pragma once

#include <cstdint>

// Starts the client (or counts one more start of a client already up); 0, or a failure code.
int32_t KSR_Init(void* identity);
// The same start, through KSRX_Authenticate2 with extra as its last argument.
int32_t KSR_Init2(void* identity, uint32_t extra);
// Drops one reference; the last one tears the client down.
void KSR_Shutdown();
// Tears the client down whatever its reference count.
void KSR_ForceShutdown();
// Drops one reference, or all when forced, and tears the client down when none is left: the
// common body of KSR_Shutdown (forced 0) and KSR_ForceShutdown (forced 1).
void KSR_Release(int32_t forced);
// Returns the client's code for a local failure code (-3 and unknown codes unchanged).
int32_t KSR_MapError(int32_t code);
// Returns a fresh client handle derived from this function's and a local's address, the time
// of day and the identity.
uint32_t KSR_MakeHandle(void* identity);
