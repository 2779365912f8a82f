// The module's instance flag and word, registered while the provider client is up, and the
// instance record. The flag and word are plain module-wide variables: their only callers use
// them under the provider client's spin lock.
#include <cstdlib>

#include "osa/osa_runtime.h"

namespace {

constexpr uint64_t kInstanceMarker = 0x11111111u;

uint32_t instanceRegistered = 0;
uint64_t instanceWord = 0;

}  // namespace

int32_t OSA_RegisterInstance() {
  if (instanceRegistered == 0) {
    instanceWord = 1;
    instanceRegistered = 1;
  }
  return 0;
}

int32_t OSA_UnregisterInstance() {
  if (instanceRegistered == 0 || instanceWord == 0) return -2;
  instanceWord = 0;
  instanceRegistered = 0;
  return 0;
}

uint64_t OSA_GetInstance(uint64_t selector) { return selector == 0 ? instanceWord : 0; }

int32_t OSA_NewInstanceRecord(int32_t value, InstanceRecord** out) {
  (void)OSA_GetInstance(0);
  if (out == nullptr) return -2;
  auto* record = static_cast<InstanceRecord*>(calloc(1, sizeof(InstanceRecord)));
  if (record == nullptr) return -2;
  record->marker = kInstanceMarker;
  record->value = value;
  *out = record;
  return 0;
}
