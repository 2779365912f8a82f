// The module's client state of the cryptographic provider, read by every provider call stub
// and owned by the client's start and stop, and the client's spin lock, held over a whole start
// or stop. Each module keeps its own instance.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// The 16 bytes of the provider's signed answer that the client keeps; the call counter is
// raised before every masked call and wraps from 0xFFFFFFFF to 0.
struct ProviderSession {
  uint8_t head[4];       // not read by the client
  uint32_t callCounter;  // host byte order (little-endian)
  uint8_t tail[8];       // not read by the client
};
static_assert(sizeof(ProviderSession) == 16);
static_assert(offsetof(ProviderSession, callCounter) == 4);

// Module-wide client state; fields in their defined order.
struct ProviderClientState {
  uint64_t clientHandle;        // 32-bit handle, zero-extended; 0 while the client is down
  int32_t initialised;          // 1 while the client is up; tested first by every stub
  int32_t referenceCount;       // starts not yet matched by a stop
  pthread_mutex_t callMutex;    // locked by a stub, released by the provider
  uintptr_t selfStartIdentity;  // identity a self-starting KSR_CreateContext passes
  ProviderSession session;      // from the provider's answer at the last successful start
  int32_t spinLock;             // 1 free, 0 held; guards start and stop
};

// The module's one client state; its spin-lock word starts free (1).
extern ProviderClientState providerClient;

// How a waiter passes the time between attempts (OSA_Yield modes).
inline constexpr uint64_t ProviderLockYield = 2;  // a start gives up the processor
inline constexpr uint64_t ProviderLockSpin = 1;   // a stop spins

// Takes the client's spin lock, calling OSA_Yield(mode) between attempts.
void ProviderLock_Take(uint64_t mode);
// Releases the client's spin lock.
void ProviderLock_Release();
