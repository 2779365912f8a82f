// Test support: an allocator seam for the toolkit that fails the k-th allocation, counts the
// blocks the toolkit holds and lets a test look at a block just before it is freed.
#pragma once

#include <cstdint>
#include <functional>

namespace toolkit_test {

// Arms the allocator: the k-th allocation from now fails (k >= 1); 0 disarms it.
void FailAllocationAt(int k);
// True once the armed failure has been handed out.
bool AllocationFailureHit();
// Toolkit allocations seen since the last FailAllocationAt or ResetAllocationCount.
int AllocationsSeen();
// Forgets the allocation count and disarms the allocator.
void ResetAllocationCount();
// Blocks handed out by the toolkit and not yet freed.
long LiveBlocks();
// Called with every block the toolkit is about to free (still readable); empty to stop.
void SetFreeObserver(std::function<void(const void* block)> observer);

// Runs release() and counts the bytes among the first size of block that were not zero when
// the toolkit freed it; -1 when release() did not free the block.
int NonZeroBytesWhenFreed(const void* block, uint32_t size, const std::function<void()>& release);

// Runs run() with the k-th allocation failing, for k = 1, 2, ... until a run completes without
// hitting its failure. check(k, rc, hit) judges every run (hit: the failure was handed out);
// returns the number of allocations the successful run made.
int SweepAllocationFailures(const std::function<int()>& run,
                            const std::function<void(int k, int rc, bool hit)>& check);

}  // namespace toolkit_test
