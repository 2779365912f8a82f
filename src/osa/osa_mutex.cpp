// Thin mutex operations: every mutex made here is error-checking, so a second lock by its
// holder or an unlock by another thread fails at once. Results are the platform's error numbers.
#include "osa/osa_runtime.h"

int32_t OSA_MutexInit(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  int32_t rc = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return rc;
}

int32_t OSA_MutexLock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }

int32_t OSA_MutexUnlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }

int32_t OSA_MutexTryLock(pthread_mutex_t* mutex) { return pthread_mutex_trylock(mutex); }

int32_t OSA_MutexDestroy(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
