// Runtime primitives of the platform layer: the spin lock of the provider client's start and
// stop, the module's instance flag, thin error-checking mutex operations, time readings and a
// few one-line services. Every module links its own copy, and so has its own instance state.
#pragma once

#include <pthread.h>

#include <cstdint>

// A heap record made by OSA_NewInstanceRecord; released by the caller with OSA_Free.
struct InstanceRecord {
  uint64_t marker;  // 0x11111111
  int32_t value;
};

// Exchanges *value into the lock word atomically (sequentially consistent); returns the word's
// previous value (non-zero: the word was free and the caller now holds the lock).
int32_t OSA_SpinTryAcquire(int32_t* lockWord, const int32_t* value);
// Stores 1 (free) in the lock word with release ordering.
void OSA_SpinRelease(int32_t* lockWord);
// Gives up the processor for mode 2, does nothing otherwise; returns 0.
int32_t OSA_Yield(uint64_t mode);

// Registers the module's instance (a second registration changes nothing); returns 0.
int32_t OSA_RegisterInstance();
// Returns the instance to unregistered; 0, or -2 (nothing changed) when it was not registered.
int32_t OSA_UnregisterInstance();
// Returns the instance word for selector 0, 0 for any other selector.
uint64_t OSA_GetInstance(uint64_t selector);
// Allocates a zero-filled InstanceRecord holding the marker and value and stores it through out; 0,
// or -2 without an out pointer or memory (out unchanged).
int32_t OSA_NewInstanceRecord(int32_t value, InstanceRecord** out);

// Initialises an error-checking mutex; returns the initialisation's result (the attribute steps are
// not reported).
int32_t OSA_MutexInit(pthread_mutex_t* mutex);
// pthread_mutex_lock; returns its result.
int32_t OSA_MutexLock(pthread_mutex_t* mutex);
// pthread_mutex_unlock; returns its result.
int32_t OSA_MutexUnlock(pthread_mutex_t* mutex);
// pthread_mutex_trylock; returns its result.
int32_t OSA_MutexTryLock(pthread_mutex_t* mutex);
// pthread_mutex_destroy; returns its result.
int32_t OSA_MutexDestroy(pthread_mutex_t* mutex);

// Reads the time of day once; stores its seconds and ten times its seconds, each cut to 32 bits
// (the microseconds are not used); returns the stored seconds.
uint32_t OSA_GetTimeStamp(uint32_t* seconds, uint32_t* tenfold);
// The arithmetic of OSA_GetTimeStamp for a reading of t whole seconds: stores t and 10 * t, each
// cut to 32 bits; returns the stored seconds.
uint32_t OSA_TimeStampFromSeconds(int64_t t, uint32_t* seconds, uint32_t* tenfold);
// Returns the whole seconds of the time of day.
int64_t OSA_GetSeconds();

// Returns 0.
int32_t OSA_NoOp();
// Returns 0.
int32_t OSA_NoOp2();
// Releases the block unless it is null; returns 0.
int32_t OSA_Free(void* block);
// Returns 1 when both pointers are equal, else 0.
int32_t OSA_PointerEqual(const void* a, const void* b);
