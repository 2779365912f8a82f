// The shared/exclusive lock. The first shared holder takes the main lock while it holds the
// guard (so further shared lockers wait on the guard meanwhile) and the last shared holder,
// whichever thread it is, releases it; an exclusive holder takes the main lock alone. There is
// no fairness between exclusive lockers and the first shared locker.
#include <cerrno>

#include "osa/osa_sync.h"

namespace {

// Takes the main lock, waiting while another holds it; 0 or the platform's error number.
int32_t MainLockTake(sem_t* mainLock) {
  while (sem_wait(mainLock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Releases the main lock (any thread may); 0 or the platform's error number.
int32_t MainLockRelease(sem_t* mainLock) { return sem_post(mainLock) == 0 ? 0 : errno; }

}  // namespace

int32_t OSA_RwInit(SharedExclusiveLock* lock) {
  int32_t rc = pthread_mutex_init(&lock->guardLock, nullptr);
  if (rc == 0 && sem_init(&lock->mainLock, 0, 1) != 0) rc = errno;
  lock->sharedCount = 0;
  lock->exclusiveFlag = 0;
  return rc;
}

int32_t OSA_RwLockShared(SharedExclusiveLock* lock) {
  int32_t rc = pthread_mutex_lock(&lock->guardLock);
  if (rc != 0) return rc;
  lock->sharedCount += 1;
  if (lock->sharedCount == 1) {
    const int32_t taken = MainLockTake(&lock->mainLock);
    if (taken != 0) {
      lock->sharedCount -= 1;
      pthread_mutex_unlock(&lock->guardLock);
      return taken;
    }
  }
  return pthread_mutex_unlock(&lock->guardLock);
}

int32_t OSA_RwLockExclusive(SharedExclusiveLock* lock) {
  int32_t rc = MainLockTake(&lock->mainLock);
  // A failed wait holds nothing: the flag would make the next unlock free a lock not held.
  if (rc == 0) lock->exclusiveFlag = 1;
  return rc;
}

int32_t OSA_RwUnlock(SharedExclusiveLock* lock) {
  if (lock->exclusiveFlag != 0) {
    lock->exclusiveFlag = 0;
    return MainLockRelease(&lock->mainLock);
  }
  int32_t rc = pthread_mutex_lock(&lock->guardLock);
  if (rc != 0) return rc;
  lock->sharedCount -= 1;
  if (lock->sharedCount == 0) MainLockRelease(&lock->mainLock);
  return pthread_mutex_unlock(&lock->guardLock);
}

int32_t OSA_RwDowngrade(SharedExclusiveLock* lock) {
  OSA_RwUnlock(lock);
  return OSA_RwLockShared(lock);
}

int32_t OSA_RwDestroy(SharedExclusiveLock* lock) {
  if (pthread_mutex_trylock(&lock->guardLock) == 0) pthread_mutex_unlock(&lock->guardLock);
  pthread_mutex_destroy(&lock->guardLock);
  if (sem_trywait(&lock->mainLock) == 0) sem_post(&lock->mainLock);
  int32_t rc = sem_destroy(&lock->mainLock) == 0 ? 0 : errno;
  lock->exclusiveFlag = 0;
  lock->sharedCount = 0;
  return rc;
}
