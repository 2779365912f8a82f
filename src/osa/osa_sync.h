// Synchronisation objects, thread wrappers and process services of the platform layer: a
// shared/exclusive lock, a counting semaphore with timed and unbounded waits, thin wrappers of
// the thread calls, memory and output functions, NUL-terminated 16-bit strings and an entropy
// gatherer. Lock and semaphore operations return 0 or the platform's error number unchanged;
// the semaphore's own refusals are -2.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

// A lock with any number of shared holders or one exclusive holder; storage owned by the
// caller. The main lock is held while there is an exclusive holder or at least one shared
// holder: the first shared holder takes it and the last one releases it, which may be another
// thread, so the main lock is a semaphore of one (a lock without an owner). The guard lock
// protects the shared count and is always released by the thread that took it.
struct SharedExclusiveLock {
  sem_t mainLock;
  pthread_mutex_t guardLock;
  int32_t sharedCount;    // number of shared holders
  int32_t exclusiveFlag;  // 1 while an exclusive holder has the lock
};

// Initialises the guard lock, then (if that worked) the main lock; clears the count and flag
// whatever happened. Returns the first failing initialisation's error, else 0.
int32_t OSA_RwInit(SharedExclusiveLock* lock);
// Takes a shared hold: the holder that raises the count from 0 takes the main lock while it holds
// the guard. Returns the guard unlock's result, or the guard lock's error, or the main lock's error
// with the count taken back (no hold is taken then).
int32_t OSA_RwLockShared(SharedExclusiveLock* lock);
// Takes the main lock and, once it is held, sets the exclusive flag; returns the lock's result.
int32_t OSA_RwLockExclusive(SharedExclusiveLock* lock);
// Drops an exclusive hold (clearing the flag) or one shared hold (the last releases the main lock);
// returns the result of the last unlock: the main lock's release or the guard's unlock.
int32_t OSA_RwUnlock(SharedExclusiveLock* lock);
// Drops the hold, then takes a shared hold (not atomic: another thread may take the lock in
// between); returns the shared lock's result.
int32_t OSA_RwDowngrade(SharedExclusiveLock* lock);
// Destroys the guard lock, then the main lock, each after a try-lock (and an unlock when the try
// took it), and clears count and flag; returns the result of destroying the main lock.
int32_t OSA_RwDestroy(SharedExclusiveLock* lock);

// The state of a counting semaphore; the count is read and changed only under the mutex.
struct SemaphoreBlock {
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  int32_t count;
};

// The handle of a counting semaphore: what callers hold. The layer never releases the handle
// or its block; the caller who made it releases both with free (block first).
struct CountingSemaphore {
  SemaphoreBlock* block;
};

// The wait in milliseconds that OSA_SemWait takes as a wait without a limit.
constexpr uint64_t kOsaWaitForever = ~uint64_t{0};

// Makes a semaphore (the handle first, then its block) with the initial count and stores its handle
// through out; 0, or -2 for a non-zero option flag, no out slot or no memory (out then holds NULL
// when there is one).
int32_t OSA_SemCreate(void* context, int32_t option1, int32_t option2, int32_t initialCount,
                      CountingSemaphore** out);
// Initialises the block's mutex and condition with default attributes and sets the count, even when
// an initialisation fails; reports nothing.
void OSA_SemBlockInit(SemaphoreBlock* block, void* unused, int32_t initialCount);
// Raises the count by one and wakes one waiter; returns the signal's result, or the lock's error.
int32_t OSA_SemPost(CountingSemaphore* semaphore);
// Raises the block's count by one under its mutex and wakes one waiter; returns the signal's
// result, the lock's error, or EOVERFLOW (count unchanged) when the count is at its largest value.
int32_t OSA_SemBlockPost(SemaphoreBlock* block);
// Waits for the count: without a limit for kOsaWaitForever, otherwise for the milliseconds cut
// to 32 bits; 0 once a count was taken, else the wait's error (ETIMEDOUT at the deadline).
int32_t OSA_SemWait(CountingSemaphore* semaphore, uint64_t milliseconds);
// Waits for the count without a limit; 0 once a count was taken, else the wait's error.
int32_t OSA_SemWaitForever(CountingSemaphore* semaphore);
// Waits on the block without a limit until the count is above 0 and takes one count; 0, or the
// lock's or the wait's error with the count unchanged.
int32_t OSA_SemBlockWait(SemaphoreBlock* block);
// Waits on the block until the count is above 0 or the wall-clock deadline passes, and takes one
// count; 0, or the lock's or the wait's error with the count unchanged (ETIMEDOUT when the deadline
// passed).
int32_t OSA_SemBlockTimedWait(SemaphoreBlock* block, uint32_t milliseconds);
// The absolute deadline of a timed wait of the given milliseconds from the time-of-day reading now
// (wall clock, as pthread_cond_timedwait takes it): for W ms from a reading of S s and U us, S +
// W/1000 s plus ((W mod 1000) * 1000 + U) * 1000 ns, carried into the seconds.
timespec OSA_SemDeadline(const timeval& now, uint32_t milliseconds);
// Stores the current count through out; 0, or the lock's error (out unchanged).
int32_t OSA_SemGetValue(CountingSemaphore* semaphore, int32_t* out);
// Stores the block's current count through out; 0, or the lock's error (out unchanged).
int32_t OSA_SemBlockValue(SemaphoreBlock* block, int32_t* out);
// Destroys the mutex and the condition and clears the count; returns the last result. The
// handle and the block stay allocated.
int32_t OSA_SemDestroy(CountingSemaphore* semaphore);
// Destroys the block's mutex (a failure is returned at once), then its condition, and on success
// clears the count; returns the last result. The block stays allocated.
int32_t OSA_SemBlockDestroy(SemaphoreBlock* block);
// Unlocks the block's mutex: the waits' cancellation clean-up (a SemaphoreBlock*).
void OSA_SemBlockUnlock(void* block);

// pthread_create; returns its result.
int32_t OSA_ThreadCreate(pthread_t* thread, const pthread_attr_t* attributes,
                         void* (*start)(void*), void* argument);
// pthread_join; returns its result.
int32_t OSA_ThreadJoin(pthread_t thread, void** result);
// pthread_kill; returns its result.
int32_t OSA_ThreadKill(pthread_t thread, int32_t signal);
// pthread_exit; does not return.
[[noreturn]] void OSA_ThreadExit(void* result);
// pthread_self; returns the calling thread's id.
pthread_t OSA_ThreadSelf();

// Address of the first of count bytes equal to the byte (as unsigned 8-bit values); NULL when
// none is or count is 0.
const void* OSA_MemFindByte(const void* data, int32_t byte, size_t count);
// 0 for the same address or count 0, else the difference (a minus b, unsigned 8-bit values) of
// the first differing pair, 0 when all are equal.
int32_t OSA_MemCompare(const void* a, const void* b, size_t count);
// Copies count bytes, also when the areas overlap: backwards byte by byte when the destination lies
// above the source; forwards otherwise, in 16-byte blocks (aligned stores) when the count is at
// least 16, the destination is 16-byte aligned and the source lies more than 16 bytes beyond it.
// Returns the destination.
void* OSA_MemMove(void* destination, const void* source, size_t count);
// memset; returns the buffer.
void* OSA_MemSet(void* buffer, int32_t fill, size_t count);
// memcpy (the areas must not overlap); returns the destination.
void* OSA_MemCopy(void* destination, const void* source, size_t count);
// Writes the text and a newline to standard output; NULL writes nothing. Returns 0.
int32_t OSA_Print(void* unused1, void* unused2, void* unused3, const char* text);

// Size in bytes of a NUL-terminated 16-bit string, terminator included; 0 for NULL.
uint32_t OSA_WideStringSize(const char16_t* text);
// Number of 16-bit units before the terminator ((size - 2) / 2); 0 for NULL.
uint32_t OSA_WideStringLength(const char16_t* text);

// Fills size bytes of the buffer from the system's random device, then mixes process and time
// values into every position below size in passes of 13 positions; returns 0 (also for a NULL
// buffer or size 0, which do nothing).
int32_t OSA_GatherEntropy(void* buffer, uint32_t size);
// How often the entropy mixing has raised its pass counter: once per pass that reaches its eleventh
// position (a test seam).
uint64_t OSA_EntropyPassCount();
