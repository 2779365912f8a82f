// The counting semaphore: a handle that points to a block of mutex, condition and count. Both
// waits are cancellation points whose clean-up releases the block's mutex; a wake-up without a
// count above 0 goes back to waiting, so the count never goes below 0.
#include <cerrno>
#include <cstdlib>

#include "osa/osa_sync.h"

namespace {

constexpr int32_t kSemRefused = -2;
constexpr int64_t kMicrosPerMilli = 1000;
constexpr int64_t kNanosPerMicro = 1000;
constexpr int64_t kNanosPerSecond = 1000000000;

}  // namespace

int32_t OSA_SemCreate(void* context, int32_t option1, int32_t option2, int32_t initialCount,
                      CountingSemaphore** out) {
  (void)context;
  if (out != nullptr) *out = nullptr;
  if (option1 != 0 || option2 != 0 || out == nullptr) return kSemRefused;
  auto* handle = static_cast<CountingSemaphore*>(calloc(1, sizeof(CountingSemaphore)));
  if (handle == nullptr) return kSemRefused;
  *out = handle;
  auto* block = static_cast<SemaphoreBlock*>(calloc(1, sizeof(SemaphoreBlock)));
  if (block == nullptr) {
    free(handle);
    *out = nullptr;
    return kSemRefused;
  }
  handle->block = block;
  OSA_SemBlockInit(block, nullptr, initialCount);
  return 0;
}

void OSA_SemBlockInit(SemaphoreBlock* block, void* unused, int32_t initialCount) {
  (void)unused;
  pthread_mutex_init(&block->mutex, nullptr);
  pthread_cond_init(&block->condition, nullptr);
  block->count = initialCount;
}

int32_t OSA_SemBlockPost(SemaphoreBlock* block) {
  int32_t rc = pthread_mutex_lock(&block->mutex);
  if (rc != 0) return rc;
  if (block->count == INT32_MAX) {
    rc = EOVERFLOW;
  } else {
    block->count += 1;
    rc = pthread_cond_signal(&block->condition);
  }
  pthread_mutex_unlock(&block->mutex);
  return rc;
}

int32_t OSA_SemPost(CountingSemaphore* semaphore) { return OSA_SemBlockPost(semaphore->block); }

void OSA_SemBlockUnlock(void* block) {
  pthread_mutex_unlock(&static_cast<SemaphoreBlock*>(block)->mutex);
}

int32_t OSA_SemBlockWait(SemaphoreBlock* block) {
  int32_t rc = pthread_mutex_lock(&block->mutex);
  if (rc != 0) return rc;
  pthread_cleanup_push(OSA_SemBlockUnlock, block);
  while (block->count <= 0) {
    rc = pthread_cond_wait(&block->condition, &block->mutex);
    if (rc != 0) break;
  }
  if (rc == 0) block->count -= 1;
  pthread_cleanup_pop(1);
  return rc;
}

timespec OSA_SemDeadline(const timeval& now, uint32_t milliseconds) {
  int64_t wholeSeconds = milliseconds / 1000u;
  int64_t restMillis = milliseconds % 1000u;
  int64_t nanos = (restMillis * kMicrosPerMilli + static_cast<int64_t>(now.tv_usec)) *
                  kNanosPerMicro;
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(now.tv_sec + wholeSeconds + nanos / kNanosPerSecond);
  deadline.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
  return deadline;
}

int32_t OSA_SemBlockTimedWait(SemaphoreBlock* block, uint32_t milliseconds) {
  int32_t rc = pthread_mutex_lock(&block->mutex);
  if (rc != 0) return rc;
  pthread_cleanup_push(OSA_SemBlockUnlock, block);
  timeval now{};
  gettimeofday(&now, nullptr);
  timespec deadline = OSA_SemDeadline(now, milliseconds);
  while (block->count <= 0) {
    rc = pthread_cond_timedwait(&block->condition, &block->mutex, &deadline);
    if (rc != 0) break;
  }
  if (rc == 0) block->count -= 1;
  pthread_cleanup_pop(1);
  return rc;
}

int32_t OSA_SemWait(CountingSemaphore* semaphore, uint64_t milliseconds) {
  if (milliseconds == kOsaWaitForever) return OSA_SemBlockWait(semaphore->block);
  return OSA_SemBlockTimedWait(semaphore->block, static_cast<uint32_t>(milliseconds));
}

int32_t OSA_SemWaitForever(CountingSemaphore* semaphore) {
  return OSA_SemWait(semaphore, kOsaWaitForever);
}

int32_t OSA_SemBlockValue(SemaphoreBlock* block, int32_t* out) {
  int32_t rc = pthread_mutex_lock(&block->mutex);
  if (rc != 0) return rc;
  int32_t count = block->count;
  pthread_mutex_unlock(&block->mutex);
  *out = count;
  return 0;
}

int32_t OSA_SemGetValue(CountingSemaphore* semaphore, int32_t* out) {
  return OSA_SemBlockValue(semaphore->block, out);
}

int32_t OSA_SemBlockDestroy(SemaphoreBlock* block) {
  int32_t rc = pthread_mutex_destroy(&block->mutex);
  if (rc != 0) return rc;
  rc = pthread_cond_destroy(&block->condition);
  if (rc == 0) block->count = 0;
  return rc;
}

int32_t OSA_SemDestroy(CountingSemaphore* semaphore) {
  return OSA_SemBlockDestroy(semaphore->block);
}
