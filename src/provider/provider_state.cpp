// The module's one provider client state: down, with the spin-lock word free.
#include "provider/provider_state.h"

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
