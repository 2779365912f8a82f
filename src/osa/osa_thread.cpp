// Thin wrappers of the platform's thread calls: same arguments, results unchanged.
#include <csignal>

#include "osa/osa_sync.h"

int32_t OSA_ThreadCreate(pthread_t* thread, const pthread_attr_t* attributes,
                         void* (*start)(void*), void* argument) {
  return pthread_create(thread, attributes, start, argument);
}

int32_t OSA_ThreadJoin(pthread_t thread, void** result) { return pthread_join(thread, result); }

int32_t OSA_ThreadKill(pthread_t thread, int32_t signal) { return pthread_kill(thread, signal); }

void OSA_ThreadExit(void* result) { pthread_exit(result); }

pthread_t OSA_ThreadSelf() { return pthread_self(); }
