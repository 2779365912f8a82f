// Thin wrappers of the platform's thread calls: same arguments, results unchanged.
#include <csignal>

#include "osa/osa_sync.h"

// Starts a thread; returns pthread_create's result.
int32_t OSA_ThreadCreate(pthread_t* thread, const pthread_attr_t* attributes,
                         void* (*start)(void*), void* argument) {
  return pthread_create(thread, attributes, start, argument);
}

// Waits for the thread's end; returns pthread_join's result.
int32_t OSA_ThreadJoin(pthread_t thread, void** result) { return pthread_join(thread, result); }

// Sends the signal to the thread; returns pthread_kill's result.
int32_t OSA_ThreadKill(pthread_t thread, int32_t signal) { return pthread_kill(thread, signal); }

// Ends the calling thread with the result; does not return.
void OSA_ThreadExit(void* result) { pthread_exit(result); }

// Returns the calling thread's id.
pthread_t OSA_ThreadSelf() { return pthread_self(); }
