// The host allocator's accounting: live blocks, double and foreign frees, injected failures.
#include <gtest/gtest.h>

#include "host/kovo_host.h"

namespace {

// Returns the counters' change since `before`.
kovo_host::AllocStats since(const kovo_host::AllocStats& before) {
  kovo_host::AllocStats now = kovo_host::alloc_stats();
  // The live and liveBytes fields pass through as current totals while the other four are
  // differences, so tests compare live with before.live but frees with a plain count.
  return {now.allocations - before.allocations, now.frees - before.frees, now.live,
          now.liveBytes, now.badFrees - before.badFrees, now.nullFrees - before.nullFrees};
}

TEST(HostAlloc, CountsLiveBlocksUntilFreed) {
  auto before = kovo_host::alloc_stats();
  void* a = MAF_Malloc(24);
  // A zero-byte request must still yield its own non-null block: it raises live by one and
  // liveBytes by nothing, hence +2 and +24 below.
  void* b = MAF_Malloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_TRUE(kovo_host::is_live_block(a));
  auto mid = since(before);
  EXPECT_EQ(mid.allocations, 2u);
  EXPECT_EQ(mid.live, before.live + 2);
  EXPECT_EQ(mid.liveBytes, before.liveBytes + 24);
  MAF_Free(a);
  MAF_Free(b);
  auto end = since(before);
  EXPECT_EQ(end.frees, 2u);
  EXPECT_EQ(end.live, before.live);
  EXPECT_EQ(end.badFrees, 0u);
  EXPECT_FALSE(kovo_host::is_live_block(a));
}

TEST(HostAlloc, DoubleAndForeignFreesAreCountedNotExecuted) {
  auto before = kovo_host::alloc_stats();
  void* a = MAF_Malloc(8);
  MAF_Free(a);
  MAF_Free(a);  // would corrupt the heap if it reached free()
  int local = 0;
  // A stack address never came from MAF_Malloc, so it is the second bad free after the repeated
  // one; the null free is counted apart.
  MAF_Free(&local);
  MAF_Free(nullptr);
  auto end = since(before);
  EXPECT_EQ(end.badFrees, 2u);
  EXPECT_EQ(end.frees, 1u);
  EXPECT_EQ(end.nullFrees, 1u);
  EXPECT_EQ(end.live, before.live);
}

TEST(HostAlloc, InjectedFailureHitsExactlyTheChosenCall) {
  // The argument is how many calls still succeed first: with 1, the second call fails and the
  // third succeeds again.
  kovo_host::fail_allocation_after(1);
  void* first = MAF_Malloc(4);
  void* second = MAF_Malloc(4);
  void* third = MAF_Malloc(4);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  MAF_Free(first);
  MAF_Free(third);
}

}  // namespace
