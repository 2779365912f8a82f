// Stop of the module's provider client: one reference dropped (or all, when forced); the last
// one says goodbye to the provider and tears the client down.
#include "osa/osa_runtime.h"
#include "platform/provider.h"
#include "provider/handshake.h"
#include "provider/provider_client.h"
#include "provider/provider_state.h"

void KSR_Release(int32_t forced) {
  ProviderLock_Take(ProviderLockSpin);
  if (forced != 0) {
    providerClient.referenceCount = 0;
  } else if (--providerClient.referenceCount > 0) {
    ProviderLock_Release();
    return;
  }
  if (providerClient.initialised != 0) {
    KSRX_Goodbye(providerClient.clientHandle);
    Handshake_Reset();
    OSA_UnregisterInstance();
    providerClient.clientHandle = 0;
    __atomic_store_n(&providerClient.initialised, 0, __ATOMIC_RELEASE);
    OSA_MutexDestroy(&providerClient.callMutex);
  }
  ProviderLock_Release();
}

void KSR_Shutdown() { KSR_Release(0); }

void KSR_ForceShutdown() { KSR_Release(1); }
