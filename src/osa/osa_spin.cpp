// The spin lock of the provider client's start and stop, and the yield between its attempts.
#include <sched.h>

#include <atomic>

#include "osa/osa_runtime.h"

int32_t OSA_SpinTryAcquire(int32_t* lockWord, const int32_t* value) {
  return std::atomic_ref<int32_t>(*lockWord).exchange(*value, std::memory_order_seq_cst);
}

void OSA_SpinRelease(int32_t* lockWord) {
  std::atomic_ref<int32_t>(*lockWord).store(1, std::memory_order_release);
}

int32_t OSA_Yield(uint64_t mode) {
  if (mode == 2) sched_yield();
  return 0;
}
