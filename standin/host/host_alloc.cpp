// The host allocator MAF_Malloc / MAF_Free with accounting: every live block is known, so
// leaks and double or foreign frees show in the counters instead of corrupting the heap.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "host/kovo_host.h"

namespace {

struct Allocator {
  std::mutex mutex;
  std::unordered_map<const void*, uint64_t> live;
  kovo_host::AllocStats stats{};
  int64_t failAfter = -1;  // successes left before one failure; -1: never fail
};

// Returns the process-wide allocator state.
Allocator& allocator() {
  static Allocator a;
  return a;
}

}  // namespace

// Allocates a host block of size bytes (a zero size still gives a unique block); returns
// null when memory is exhausted or a failure was asked for.
extern "C" void* MAF_Malloc(uint64_t size) {
  Allocator& a = allocator();
  {
    std::lock_guard lock(a.mutex);
    if (a.failAfter == 0) {
      a.failAfter = -1;
      return nullptr;
    }
    if (a.failAfter > 0) --a.failAfter;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  std::lock_guard lock(a.mutex);
  a.live.emplace(block, size);
  ++a.stats.allocations;
  return block;
}

// Releases a live host block; a block that is not live is counted and left alone.
extern "C" void MAF_Free(void* block) {
  Allocator& a = allocator();
  {
    std::lock_guard lock(a.mutex);
    if (block == nullptr) {
      ++a.stats.nullFrees;
      return;
    }
    auto it = a.live.find(block);
    if (it == a.live.end()) {
      ++a.stats.badFrees;
      return;
    }
    a.live.erase(it);
    ++a.stats.frees;
  }
  std::free(block);
}

namespace kovo_host {

AllocStats alloc_stats() {
  Allocator& a = allocator();
  std::lock_guard lock(a.mutex);
  AllocStats s = a.stats;
  s.live = a.live.size();
  s.liveBytes = 0;
  for (auto& [block, size] : a.live) s.liveBytes += size;
  return s;
}

// Makes MAF_Malloc fail once after `successes` more successful calls (-1: off).
void fail_allocation_after(int64_t successes) {
  Allocator& a = allocator();
  std::lock_guard lock(a.mutex);
  a.failAfter = successes < 0 ? -1 : successes;
}

// Tells whether a pointer is a live host block.
bool is_live_block(const void* block) {
  Allocator& a = allocator();
  std::lock_guard lock(a.mutex);
  return a.live.find(block) != a.live.end();
}

}  // namespace kovo_host
