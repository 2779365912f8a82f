// Toolkit allocation: every block the toolkit owns comes from here and goes back here.
#include <cstdlib>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_test_hooks.h"

namespace {

// True when a test program asked the next allocation to fail.
bool AllocationRefused() {
  return ToolkitTest_AllocationFails != nullptr && ToolkitTest_AllocationFails();
}

// Reports a block handed out (+1) or about to be freed (-1) to a test program that watches.
void NoteBlock(const void* block, int delta) {
  if (ToolkitTest_BlockEvent != nullptr) ToolkitTest_BlockEvent(block, delta);
}

}  // namespace

void* Mem_Alloc(uint32_t size) {
  if (AllocationRefused()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) NoteBlock(block, 1);
  return block;
}

void* Mem_Realloc(void* block, uint32_t size) {
  if (block == nullptr) return Mem_Alloc(size);
  bool refused = AllocationRefused();
  NoteBlock(block, -1);
  void* grown = refused ? nullptr : std::realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) {
    std::free(block);
    return nullptr;
  }
  NoteBlock(grown, 1);
  return grown;
}

void Mem_Free(void* block) {
  if (block == nullptr) return;
  NoteBlock(block, -1);
  std::free(block);
}
