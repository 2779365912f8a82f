// One-line services of the platform layer.
#include <cstdlib>

#include "osa/osa_runtime.h"

int32_t OSA_NoOp() { return 0; }

int32_t OSA_NoOp2() { return 0; }

int32_t OSA_Free(void* block) {
  if (block != nullptr) free(block);
  return 0;
}

int32_t OSA_PointerEqual(const void* a, const void* b) { return a == b ? 1 : 0; }
