// The module's one provider client state: down, with the spin-lock word free; and the
// client's spin lock: an exchange of 0 into the client's lock word, repeated until the word was
// free.
#include "provider/provider_state.h"

#include "osa/osa_runtime.h"

// These checks stop the build if a field moves; offsets after callMutex add
// sizeof(pthread_mutex_t) because that size differs between platforms.
static_assert(offsetof(ProviderClientState, clientHandle) == 0);
static_assert(offsetof(ProviderClientState, initialised) == 8);
static_assert(offsetof(ProviderClientState, referenceCount) == 12);
static_assert(offsetof(ProviderClientState, callMutex) == 16);
static_assert(offsetof(ProviderClientState, selfStartIdentity) == 16 + sizeof(pthread_mutex_t));
static_assert(offsetof(ProviderClientState, session) == 24 + sizeof(pthread_mutex_t));
static_assert(offsetof(ProviderClientState, spinLock) == 40 + sizeof(pthread_mutex_t));
// The 4-byte spinLock ends at 44 past the mutex size; 8-byte alignment pads that to 48.
static_assert(sizeof(ProviderClientState) == 48 + sizeof(pthread_mutex_t));

// spinLock must start at 1, since a zeroed word reads as held and the first ProviderLock_Take
// would wait forever.
ProviderClientState providerClient = {
    .clientHandle = 0,
    .initialised = 0,
    .referenceCount = 0,
    .callMutex = {},
    .selfStartIdentity = 0,
    .session = {},
    .spinLock = 1,
};

void ProviderLock_Take(uint64_t mode) {
  const int32_t held = 0;
  while (OSA_SpinTryAcquire(&providerClient.spinLock, &held) == 0) OSA_Yield(mode);
}

void ProviderLock_Release() { OSA_SpinRelease(&providerClient.spinLock); }
