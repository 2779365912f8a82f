// The spin lock of the provider client's start and stop, and the yield between its attempts.
#include <sched.h>

#include <atomic>

#include "osa/osa_runtime.h"

// One sequentially consistent exchange of *value into the lock word; returns the word's
// previous value (non-zero: the word was free and the caller now holds it).
int32_t OSA_SpinTryAcquire(int32_t* lockWord, const int32_t* value) {
  return std::atomic_ref<int32_t>(*lockWord).exchange(*value, std::memory_order_seq_cst);
}

// Stores 1 (free) in the lock word with release ordering; no result.
void OSA_SpinRelease(int32_t* lockWord) {
  std::atomic_ref<int32_t>(*lockWord).store(1, std::memory_order_release);
}

// Gives up the processor for mode 2 and does nothing for every other mode; returns 0.
int32_t OSA_Yield(uint64_t mode) {
  if (mode == 2) sched_yield();
  return 0;
}
