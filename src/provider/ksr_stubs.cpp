// The provider call stubs, generated from the stub table: each refuses while the client is
// down, takes the call mutex, masks a copy of its designated argument with the raised call
// counter and calls the provider operation with the client handle first. The provider releases
// the call mutex; the stub releases it only when the provider answers KSR_ERR_CLIENT_DOWN.
#include <cstring>
#include <tuple>

#include "osa/osa_runtime.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_client.h"

namespace {

// Masks one argument of the call in place: its bytes are copied out, XORed with the raised
// call counter and copied back. Pointer-sized arguments are masked over 8 bytes, the one 32-bit
// designated argument (KSR_SetGlobalInfo) over 4.
template <typename T>
void maskArgument(T& value) {
  static_assert(sizeof(T) == 8 || sizeof(T) == 4);
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  Session_MaskArgument(&providerClient.session, bytes, sizeof(T));
  std::memcpy(&value, bytes, sizeof(T));
}

// The shape of every stub; returns the provider's answer, or KSR_ERR_CLIENT_DOWN while the
// client is down. The argument types are deduced from the operation and from the stub's own
// parameters alike, so a row whose parameters differ from the provider's declaration does not
// compile.
template <size_t Masked, typename... Params>
int32_t callProvider(int32_t (*operation)(uint64_t, Params...), Params... arguments) {
  static_assert(Masked >= 1 && Masked <= sizeof...(Params));
  // Read without the spin lock; the acquire pairs with the start's release store, so a stub
  // that sees the client up also sees its handle, call mutex and session.
  if (__atomic_load_n(&providerClient.initialised, __ATOMIC_ACQUIRE) == 0)
    return KSR_ERR_CLIENT_DOWN;
  OSA_MutexLock(&providerClient.callMutex);
  std::tuple<Params...> passed{arguments...};
  maskArgument(std::get<Masked - 1>(passed));
  const int32_t answer = std::apply(
      [operation](Params... values) { return operation(providerClient.clientHandle, values...); },
      passed);
  // The provider releases the mutex for every answer but this one.
  if (answer == KSR_ERR_CLIENT_DOWN) OSA_MutexUnlock(&providerClient.callMutex);
  return answer;
}

// Starts the client when bit 0 of KSR_CreateContext's flags asks for it, with the self-start
// identity word (holding its own address) as identity; returns 0 or the start's failure.
int32_t selfStartIfAsked(uint32_t flags, uint64_t* /*context*/) {
  if ((flags & 1u) == 0) return 0;
  providerClient.selfStartIdentity = reinterpret_cast<uintptr_t>(&providerClient.selfStartIdentity);
  return KSR_Init(&providerClient.selfStartIdentity);
}

}  // namespace

// Defines one stub: the common shape around its provider operation.
#define KSR_DEFINE_STUB(op, family, masked, parameters, arguments) \
  int32_t KSR_##op parameters { return callProvider<masked>(&family##_##op, KSR_LIST arguments); }

// Defines the stub that can start the client itself before the common shape; the flags reach
// the provider unchanged, bit 0 included.
#define KSR_DEFINE_SELF_START_STUB(op, family, masked, parameters, arguments) \
  int32_t KSR_##op parameters {                                               \
    const int32_t started = selfStartIfAsked(KSR_LIST arguments);             \
    if (started != 0) return started;                                         \
    return callProvider<masked>(&family##_##op, KSR_LIST arguments);          \
  }

KSR_STUB_TABLE(KSR_DEFINE_STUB, KSR_DEFINE_SELF_START_STUB)
