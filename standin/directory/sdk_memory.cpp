// Memory functions of the directory SDK. Blocks come from the process heap, so a block from
// vem_alloc may also be released with free, and free may release the SDK's string copies.
//
// A request for 0 bytes is refused (null), as a C allocator may answer it: a caller that asks
// for an empty block, or shrinks one to nothing, must not count on getting one.
//
// While a test inspects releases, the blocks handed out are zero-filled and their sizes kept,
// and each such block that vem_free or vem_realloc releases must be all zero: one that is not
// counts as an uncleared release. vem_realloc then always moves the block, so what it releases
// is the whole old block, as an allocator that moves it would leave it behind.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string.h>
#include <unordered_map>

#include "directory/dir_store.h"

namespace {

// The inspection of released blocks.
struct Inspection {
  std::mutex lock;
  std::unordered_map<void*, uint64_t> sizes;  // blocks handed out while inspecting
  uint64_t uncleared = 0;                     // releases of blocks that were not all zero
};

// Whether releases are inspected; and whether any block is still remembered, so that the heap
// functions take the lock only while the inspection has something to do.
std::atomic<bool> inspecting{false};
std::atomic<bool> remembering{false};

// Returns the inspection, never destroyed (blocks may be released after exit).
Inspection& inspection() {
  static Inspection* state = new Inspection;
  return *state;
}

// Returns whether length bytes at block are all zero.
bool allZero(const void* block, uint64_t length) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (uint64_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Zero-fills a new block and remembers its size while releases are inspected; returns it.
void* remember(void* block, uint64_t size) {
  if (block == nullptr || !inspecting.load()) return block;
  std::memset(block, 0, size);
  Inspection& state = inspection();
  std::lock_guard guard(state.lock);
  state.sizes[block] = size;
  remembering.store(true);
  return block;
}

// Forgets a block that is being released and, while releases are inspected, counts it when it
// is not all zero; returns whether the block was remembered (its size in *size).
bool forget(void* block, uint64_t* size) {
  if (block == nullptr || !remembering.load()) return false;
  Inspection& state = inspection();
  std::lock_guard guard(state.lock);
  auto found = state.sizes.find(block);
  if (found == state.sizes.end()) return false;
  *size = found->second;
  if (inspecting.load() && !allZero(block, found->second)) ++state.uncleared;
  state.sizes.erase(found);
  if (state.sizes.empty()) remembering.store(false);
  return true;
}

}  // namespace

// The stand-in also answers null for 0 bytes.
void* vem_alloc(uint64_t size) {
  if (size == 0 || kovodir::allocationFails()) return nullptr;
  return remember(std::malloc(size), size);
}

void* vem_calloc(uint64_t count, uint64_t size) {
  if (size != 0 && count > UINT64_MAX / size) return nullptr;
  if (kovodir::allocationFails()) return nullptr;
  const uint64_t total = (count == 0 ? 1 : count) * (size == 0 ? 1 : size);
  return remember(std::calloc(total, 1), total);
}

// The stand-in also answers null for 0 bytes (the old block kept). A block handed out while
// releases are inspected moves, and its release is inspected.
void* vem_realloc(void* block, uint64_t size) {
  if (size == 0 || kovodir::allocationFails()) return nullptr;
  if (block == nullptr || !remembering.load()) {
    return remember(std::realloc(block, size), size);
  }
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  uint64_t old = 0;
  {
    Inspection& state = inspection();
    std::lock_guard guard(state.lock);
    auto found = state.sizes.find(block);
    if (found == state.sizes.end()) {
      std::free(moved);
      return remember(std::realloc(block, size), size);
    }
    old = found->second;
  }
  std::memset(moved, 0, size);
  std::memcpy(moved, block, old < size ? old : size);
  (void)forget(block, &old);
  std::free(block);
  return remember(moved, size);
}

void vem_free(void* block) {
  uint64_t size = 0;
  (void)forget(block, &size);
  std::free(block);
}

void vem_free_string(char** text) {
  if (text == nullptr) return;
  vem_free(*text);
  *text = nullptr;
}

void RtlZeroMemory(void* block, uint64_t length) {
  if (block != nullptr && length != 0) std::memset(block, 0, length);
}

void RtlSecureZeroMemory(void* block, uint64_t length) {
  if (block != nullptr && length != 0) explicit_bzero(block, length);
}

void kovo_directory_inspect_releases(int on) {
  Inspection& state = inspection();
  std::lock_guard guard(state.lock);
  if (on != 0) state.uncleared = 0;
  inspecting.store(on != 0);
}

uint64_t kovo_directory_uncleared_releases(void) {
  Inspection& state = inspection();
  std::lock_guard guard(state.lock);
  return state.uncleared;
}
