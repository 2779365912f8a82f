// The client handle that the provider knows a module's client by, and the client's codes for
// local failures.
#include "osa/osa_runtime.h"
#include "platform/provider.h"
#include "provider/provider_client.h"

namespace {

// One row of the local-failure code table.
struct CodeMapping {
  int32_t local;
  int32_t client;
};

// Local codes that the client reports under a provider code; every other code passes as is.
constexpr CodeMapping LocalCodeMap[] = {
    {-6, KSR_ERR_LOCAL_FAILURE}, {-5, KSR_ERR_BAD_ARGUMENTS}, {-4, KSR_ERR_BAD_ARGUMENTS},
    {-2, KSR_ERR_BAD_ROOTS},     {-1, KSR_ERR_NOT_GENUINE},
};

}  // namespace

// Returns the client's code for a local failure code (-3 and unknown codes unchanged).
int32_t KSR_MapError(int32_t code) {
  for (const CodeMapping& row : LocalCodeMap)
    if (row.local == code) return row.client;
  return code;
}

// Returns a fresh client handle from this function's and a local's address, the time of day
// and the identity.
uint32_t KSR_MakeHandle(void* identity) {
  uint32_t seconds = 0, tenfold = 0;
  OSA_GetTimeStamp(&seconds, &tenfold);
  const uint64_t time = static_cast<uint64_t>(seconds) << 10 | tenfold;
  const uint64_t mixed = reinterpret_cast<uintptr_t>(&KSR_MakeHandle) ^
                         reinterpret_cast<uintptr_t>(&seconds) ^ time ^
                         reinterpret_cast<uintptr_t>(identity);
  return static_cast<uint32_t>(mixed);
}
