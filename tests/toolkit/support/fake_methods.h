// Test support: scriptable methods and key formats for the object and instance layers.
#pragma once

#include <cstdint>

#include "toolkit/inst.h"

namespace toolkit_test {

// What a scripted method answers and what it saw. Codes are method codes.
struct FakeMethodState {
  int sizeCode = 0;
  uint32_t size = 16;
  int initCode = 0;
  int finalCode = 0;
  bool installRelease = false;  // cipher kind: slot 6 installs a release callback
  uint32_t blockLength = 32;
  int sizeCalls = 0;
  int initCalls = 0;
  int releaseCalls = 0;
  int updateCalls = 0;
  const void* lastKeyData = nullptr;
  void* lastCtx = nullptr;
};

// Two independent scripted methods of each kind; index 0 and 1.
extern FakeMethodState g_fake[2];
extern const MethodOps FakeCipherOps[2];
extern const MethodOps FakeDigestOps[2];
// Resets both scripted methods to their defaults.
void ResetFakes();

// A format that stores the caller's pointer as its key data (slot 0) and derives nothing.
extern const KeyFormat StoredFormat;
// A format that cannot be set and derives a fixed value from a key holding StoredFormat data.
extern const KeyFormat DerivedFormat;
extern int g_deriveCalls;
// Key-format getters: StoredFormat (1), and a failing one (0).
int GetStoredFormat(const KeyFormat** out);
int GetNoFormat(const KeyFormat** out);
// A type getter that fails.
int GetNoType(const AlgorithmType** out);

}  // namespace toolkit_test
