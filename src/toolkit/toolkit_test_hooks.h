// The toolkit's seams for tests: weak hooks that only test programs define. Modules define
// none of them, so every one stays NULL there and the toolkit runs as it always does.
#pragma once

// Allocation seam for tests: the toolkit's allocator asks ToolkitTest_AllocationFails (when a
// test program defines it) whether the next allocation is to fail, and reports every block it
// hands out (+1) and every block it is about to free (-1, the block still readable) to
// ToolkitTest_BlockEvent. Modules define neither, so both stay NULL there.
extern "C" {
__attribute__((weak, visibility("hidden"))) bool ToolkitTest_AllocationFails();
__attribute__((weak, visibility("hidden"))) void ToolkitTest_BlockEvent(const void* block,
                                                                         int delta);
}

// Seam for tests: a test program that defines ToolkitTest_PortableWords to return true runs
// the big-number word kernels in their portable form whatever the processor has.
extern "C" __attribute__((weak, visibility("hidden"))) bool ToolkitTest_PortableWords();
