// The provider client's spin lock: an exchange of 0 into the client's lock word, repeated
// until the word was free.
#include "provider/provider_lock.h"

#include "osa/osa_runtime.h"
#include "provider/provider_state.h"

// Takes the client's spin lock, calling OSA_Yield(mode) between attempts.
void ProviderLock_Take(uint64_t mode) {
  const int32_t held = 0;
  while (OSA_SpinTryAcquire(&providerClient.spinLock, &held) == 0) OSA_Yield(mode);
}

// Releases the client's spin lock.
void ProviderLock_Release() { OSA_SpinRelease(&providerClient.spinLock); }
