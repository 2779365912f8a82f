// Test support: the toolkit's allocation seam, failing the k-th allocation on request.
#include "support/failing_alloc.h"

#include <gtest/gtest.h>

#include "toolkit/toolkit_test_hooks.h"

namespace {

int g_failAt = 0;      // 0: disarmed
int g_seen = 0;        // allocations asked for since arming
bool g_hit = false;    // the armed failure was handed out
long g_live = 0;       // blocks outstanding
std::function<void(const void*)> g_freeObserver;

}  // namespace

// The toolkit asks before every allocation whether it is to fail.
extern "C" bool ToolkitTest_AllocationFails() {
  g_seen++;
  if (g_failAt != 0 && g_seen == g_failAt) {
    g_hit = true;
    return true;
  }
  return false;
}

// The toolkit reports every block handed out and every block about to be freed.
extern "C" void ToolkitTest_BlockEvent(const void* block, int delta) {
  if (delta < 0 && g_freeObserver) g_freeObserver(block);
  g_live += delta;
}

namespace toolkit_test {

// Arms the failure at the k-th allocation from now (0 disarms).
void FailAllocationAt(int k) {
  g_failAt = k;
  g_seen = 0;
  g_hit = false;
}

// True once the armed failure was handed out.
bool AllocationFailureHit() { return g_hit; }

// Allocations asked for since arming.
int AllocationsSeen() { return g_seen; }

// Disarms and forgets the count.
void ResetAllocationCount() { FailAllocationAt(0); }

// Blocks outstanding.
long LiveBlocks() { return g_live; }

// Installs or removes the observer of blocks about to be freed.
void SetFreeObserver(std::function<void(const void* block)> observer) {
  g_freeObserver = std::move(observer);
}

// Watches the one block while release() runs; its non-zero bytes at the free, or -1.
int NonZeroBytesWhenFreed(const void* block, uint32_t size, const std::function<void()>& release) {
  int nonZero = -1;
  SetFreeObserver([&](const void* freed) {
    if (freed != block || nonZero >= 0) return;
    const auto* p = static_cast<const uint8_t*>(freed);
    nonZero = 0;
    for (uint32_t i = 0; i < size; i++) nonZero += p[i] != 0 ? 1 : 0;
  });
  release();
  SetFreeObserver({});
  return nonZero;
}

// Runs run() failing allocation 1, 2, ... until a run no longer reaches its failure.
int SweepAllocationFailures(const std::function<int()>& run,
                            const std::function<void(int k, int rc, bool hit)>& check) {
  for (int k = 1; k < 10000; k++) {
    long live = LiveBlocks();
    FailAllocationAt(k);
    int rc = run();
    bool hit = AllocationFailureHit();
    int seen = AllocationsSeen();
    FailAllocationAt(0);
    check(k, rc, hit);
    EXPECT_EQ(LiveBlocks(), live) << "blocks leaked with allocation " << k << " failing";
    if (!hit) return seen;
  }
  ADD_FAILURE() << "allocation sweep did not end";
  return -1;
}

}  // namespace toolkit_test
