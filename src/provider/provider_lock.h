// The provider client's spin lock, held over a whole start or stop of the module's client.
#pragma once

#include <cstdint>

// How a waiter passes the time between attempts (OSA_Yield modes).
inline constexpr uint64_t ProviderLockYield = 2;  // a start gives up the processor
inline constexpr uint64_t ProviderLockSpin = 1;   // a stop spins

// Takes the client's spin lock, calling OSA_Yield(mode) between attempts.
void ProviderLock_Take(uint64_t mode);
// Releases the client's spin lock.
void ProviderLock_Release();
