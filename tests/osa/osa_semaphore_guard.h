// Test support: a counting semaphore made by OSA_SemCreate and released with its block when the
// test ends (the layer itself never releases them).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "osa/osa_sync.h"

struct Semaphore {
  CountingSemaphore* handle = nullptr;

  // Creates the semaphore with the initial count.
  explicit Semaphore(int32_t initialCount) {
    EXPECT_EQ(OSA_SemCreate(nullptr, 0, 0, initialCount, &handle), 0);
  }
  // Destroys the semaphore and frees the block and the handle.
  ~Semaphore() {
    if (handle == nullptr) return;
    OSA_SemDestroy(handle);
    free(handle->block);
    free(handle);
  }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  // The current count.
  int32_t value() const {
    int32_t v = -12345;
    EXPECT_EQ(OSA_SemGetValue(handle, &v), 0);
    return v;
  }
};
