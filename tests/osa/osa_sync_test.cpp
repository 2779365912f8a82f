// Synchronisation objects and process services in one thread: the shared/exclusive lock's
// bookkeeping, the semaphore's counts, refusals and deadlines, the memory functions, 16-bit
// strings and entropy gathering.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "osa/osa_sync.h"
#include "osa_semaphore_guard.h"

// This program's sem_wait, which the layer's main lock waits with: it fails with
// semWaitErrno for the next semWaitFailures calls, then waits with the C library's.
std::atomic<int> semWaitFailures{0};
std::atomic<int> semWaitErrno{0};
// C linkage gives this definition the library's symbol name, so calls bound to that name arrive
// here. A faked failure leaves the semaphore's count untouched.
extern "C" int sem_wait(sem_t* semaphore) {
  if (semWaitFailures.load() > 0) {
    semWaitFailures.fetch_sub(1);
    errno = semWaitErrno.load();
    return -1;
  }
  // RTLD_NEXT looks past this program for the next definition; calling sem_wait by name would come
  // straight back here. The pointer is looked up once and kept.
  static const auto library = reinterpret_cast<int (*)(sem_t*)>(dlsym(RTLD_NEXT, "sem_wait"));
  return library(semaphore);
}

namespace {

// The main lock's state: 1 free, 0 held.
int MainLockValue(SharedExclusiveLock* lock) {
  // Starts at -1, which is neither state, so a failed reading cannot pass for free or held.
  int value = -1;
  sem_getvalue(&lock->mainLock, &value);
  return value;
}

// Only the step from 0 to 1 shared holds takes the main lock, and only the step from 1 to 0 gives
// it back. The second hold just raises sharedCount to 2, and the first unlock lowers it to 1 with
// the main lock still held.
TEST(OsaRwLock, SharedHoldsTakeTheMainLockOnceAndTheLastReleasesIt) {
  SharedExclusiveLock lock;
  ASSERT_EQ(OSA_RwInit(&lock), 0);
  EXPECT_EQ(MainLockValue(&lock), 1);

  EXPECT_EQ(OSA_RwLockShared(&lock), 0);
  EXPECT_EQ(OSA_RwLockShared(&lock), 0);
  EXPECT_EQ(lock.sharedCount, 2);
  EXPECT_EQ(MainLockValue(&lock), 0);

  EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  EXPECT_EQ(lock.sharedCount, 1);
  EXPECT_EQ(MainLockValue(&lock), 0);
  EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  EXPECT_EQ(lock.sharedCount, 0);
  EXPECT_EQ(MainLockValue(&lock), 1);
  EXPECT_EQ(OSA_RwDestroy(&lock), 0);
}

TEST(OsaRwLock, FailedMainLockWaitTakesNoSharedHold) {
  struct Case {
    int failures;
    int error;
    int32_t result;  // an interrupted wait is waited again
  };
  // In the last row the wait is interrupted twice, and the third call reaches the real sem_wait
  // and succeeds, so the caller sees 0. The other two errors are passed to the caller after a
  // single call.
  for (const Case& c : {Case{1, EINVAL, EINVAL}, Case{1, EDEADLK, EDEADLK}, Case{2, EINTR, 0}}) {
    SCOPED_TRACE(c.error);
    SharedExclusiveLock lock;
    ASSERT_EQ(OSA_RwInit(&lock), 0);
    semWaitErrno = c.error;
    semWaitFailures = c.failures;
    EXPECT_EQ(OSA_RwLockShared(&lock), c.result);
    // Zero shows that the lock used up all the planned failures; one left over would hit the next
    // lock call instead.
    EXPECT_EQ(semWaitFailures.load(), 0);
    const bool held = c.result == 0;
    EXPECT_EQ(lock.sharedCount, held ? 1 : 0);
    EXPECT_EQ(MainLockValue(&lock), held ? 0 : 1);
    if (held) {
      EXPECT_EQ(OSA_RwUnlock(&lock), 0);
    }
    // The next shared lock takes the main lock as the first holder.
    EXPECT_EQ(OSA_RwLockShared(&lock), 0);
    // If the failed attempt had left sharedCount at 1, this hold would count as the second, skip
    // the main lock and leave its value at 1.
    EXPECT_EQ(lock.sharedCount, 1);
    EXPECT_EQ(MainLockValue(&lock), 0);
    EXPECT_EQ(OSA_RwUnlock(&lock), 0);
    EXPECT_EQ(MainLockValue(&lock), 1);
    EXPECT_EQ(OSA_RwDestroy(&lock), 0);
  }
}

TEST(OsaRwLock, FailedMainLockWaitTakesNoExclusiveHold) {
  SharedExclusiveLock lock;
  ASSERT_EQ(OSA_RwInit(&lock), 0);
  semWaitErrno = EINVAL;
  semWaitFailures = 1;
  EXPECT_EQ(OSA_RwLockExclusive(&lock), EINVAL);
  // OSA_RwUnlock serves both kinds of hold, so a flag left set by the failed attempt could make a
  // later shared unlock look like an exclusive one.
  EXPECT_EQ(lock.exclusiveFlag, 0);
  EXPECT_EQ(MainLockValue(&lock), 1);
  // A shared hold and its release leave the main lock free, not released twice.
  EXPECT_EQ(OSA_RwLockShared(&lock), 0);
  EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  EXPECT_EQ(MainLockValue(&lock), 1);
  EXPECT_EQ(OSA_RwDestroy(&lock), 0);
}

// The exclusive hold is never counted as a shared one: sharedCount stays at 0 through the unlock
// instead of dropping to -1, and the main lock goes from 0 back to 1.
TEST(OsaRwLock, ExclusiveUnlockClearsTheFlagAndLeavesTheSharedCount) {
  SharedExclusiveLock lock;
  ASSERT_EQ(OSA_RwInit(&lock), 0);
  EXPECT_EQ(OSA_RwLockExclusive(&lock), 0);
  EXPECT_EQ(lock.exclusiveFlag, 1);
  EXPECT_EQ(MainLockValue(&lock), 0);

  EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  EXPECT_EQ(lock.exclusiveFlag, 0);
  EXPECT_EQ(lock.sharedCount, 0);
  EXPECT_EQ(MainLockValue(&lock), 1);
  EXPECT_EQ(OSA_RwDestroy(&lock), 0);
}

TEST(OsaRwLock, DowngradeTurnsExclusiveIntoOneSharedHold) {
  SharedExclusiveLock lock;
  ASSERT_EQ(OSA_RwInit(&lock), 0);
  ASSERT_EQ(OSA_RwLockExclusive(&lock), 0);
  EXPECT_EQ(OSA_RwDowngrade(&lock), 0);
  EXPECT_EQ(lock.exclusiveFlag, 0);
  EXPECT_EQ(lock.sharedCount, 1);
  // The main lock is still held after the downgrade and now belongs to the one shared hold, so a
  // single ordinary unlock releases it.
  EXPECT_EQ(MainLockValue(&lock), 0);
  EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  EXPECT_EQ(MainLockValue(&lock), 1);
  EXPECT_EQ(OSA_RwDestroy(&lock), 0);
  // The lock is the caller's own storage, so its fields can still be read after the destroy.
  EXPECT_EQ(lock.sharedCount, 0);
  EXPECT_EQ(lock.exclusiveFlag, 0);
}

TEST(OsaSemaphore, CreateRefusesOptionsAndAMissingSlot) {
  struct Case {
    int32_t option1;
    int32_t option2;
    bool withSlot;
  };
  for (const Case& c : {Case{1, 0, true}, Case{0, 1, true}, Case{-1, 0, true},
                        Case{0, 0, false}}) {
    // A made-up address that is never followed; it shows that a refused create sets the slot to
    // null instead of leaving the old pointer there.
    auto* slot = reinterpret_cast<CountingSemaphore*>(uintptr_t{0x1234});
    EXPECT_EQ(OSA_SemCreate(nullptr, c.option1, c.option2, 1, c.withSlot ? &slot : nullptr), -2)
        << c.option1 << "," << c.option2 << "," << c.withSlot;
    if (c.withSlot) {
      EXPECT_EQ(slot, nullptr);
    }
  }
}

TEST(OsaSemaphore, InitialCountIsTakenThenTheWaitTimesOut) {
  Semaphore sem(3);
  ASSERT_NE(sem.handle, nullptr);
  EXPECT_EQ(sem.value(), 3);
  // A wait of 0 ms still takes a count that is there; it times out only when the count has run
  // out.
  for (int i = 0; i < 3; i++) EXPECT_EQ(OSA_SemWait(sem.handle, 0), 0) << "wait " << i;
  EXPECT_EQ(OSA_SemWait(sem.handle, 0), ETIMEDOUT);
  EXPECT_EQ(sem.value(), 0) << "a timed-out wait leaves the count";

  EXPECT_EQ(OSA_SemPost(sem.handle), 0);
  EXPECT_EQ(sem.value(), 1);
  EXPECT_EQ(OSA_SemWaitForever(sem.handle), 0);
  EXPECT_EQ(sem.value(), 0);
}

// The milliseconds are cut to 32 bits, so 2^32 becomes 0 and the wait ends at once. Uncut, it
// would last about 49 days, which the generous 30-second bound tells apart even on a slow machine.
TEST(OsaSemaphore, WaitOfTwoToThe32MillisecondsIsCutToZero) {
  Semaphore sem(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OSA_SemWait(sem.handle, uint64_t{1} << 32), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(OsaSemaphore, TimedWaitLastsUntilItsDeadline) {
  Semaphore sem(0);
  timeval before{};
  // The wait is timed with gettimeofday because the deadline is built from a timeval of the time
  // of day. Only a lower bound is checked, 1 ms short of the 50, since a busy machine may wake the
  // thread late.
  gettimeofday(&before, nullptr);
  EXPECT_EQ(OSA_SemWait(sem.handle, 50), ETIMEDOUT);
  timeval after{};
  gettimeofday(&after, nullptr);
  // The seconds have to be included because the microseconds can fall: from 10.980000 to 11.030000
  // gives 1000000 - 950000 = 50000.
  const int64_t elapsedMicros =
      (after.tv_sec - before.tv_sec) * 1000000 + (after.tv_usec - before.tv_usec);
  EXPECT_GE(elapsedMicros, 49000);
  EXPECT_EQ(sem.value(), 0);
}

// The nanoseconds must stay below 1000000000, as pthread_cond_timedwait refuses a larger value
// with EINVAL. A sum of exactly one second therefore has to carry as well.
TEST(OsaSemaphore, DeadlineCarriesIntoTheSeconds) {
  struct Case {
    int64_t seconds;
    int64_t micros;
    uint32_t millis;
    int64_t deadlineSeconds;
    long deadlineNanos;
  };
  // Whole seconds of the wait go to the seconds, and the rest is added to the current
  // microseconds. For 100.6 s plus 1500 ms that is 600000000 + 500000000 = 1100000000 ns, which
  // carries to 102 s and 100000000 ns. The longest wait, 4294967295 ms, splits into 4294967 s and
  // 295 ms, and 123456000 + 295000000 = 418456000 needs no carry.
  const Case cases[] = {
      {100, 0, 0, 100, 0},
      {100, 250000, 0, 100, 250000000},
      {100, 0, 1500, 101, 500000000},
      {100, 400000, 1500, 101, 900000000},
      {100, 500000, 1500, 102, 0},
      {100, 600000, 1500, 102, 100000000},
      {100, 999999, 1, 101, 999000},
      {100, 999999, 999, 101, 998999000},
      {1700000000, 123456, 4294967295u, 1700000000 + 4294967 + 0, 418456000},
  };
  for (const Case& c : cases) {
    timeval now{};
    now.tv_sec = c.seconds;
    now.tv_usec = c.micros;
    const timespec deadline = OSA_SemDeadline(now, c.millis);
    EXPECT_EQ(deadline.tv_sec, c.deadlineSeconds) << c.micros << " us + " << c.millis << " ms";
    EXPECT_EQ(deadline.tv_nsec, c.deadlineNanos) << c.micros << " us + " << c.millis << " ms";
  }
}

// The count may not wrap: one more post would turn INT32_MAX negative, so it is refused and the
// count stays as it was.
TEST(OsaSemaphore, PostAtTheLargestCountIsRefused) {
  Semaphore sem(INT32_MAX);
  EXPECT_EQ(OSA_SemPost(sem.handle), EOVERFLOW);
  EXPECT_EQ(sem.value(), INT32_MAX);
}

// A wait needs a count above zero. From -1 the first post only reaches 0, so the wait still times
// out; the second reaches 1, and the wait takes it.
TEST(OsaSemaphore, NegativeCountNeverSatisfiesAWait) {
  Semaphore sem(-1);
  EXPECT_EQ(OSA_SemWait(sem.handle, 0), ETIMEDOUT);
  EXPECT_EQ(sem.value(), -1);
  EXPECT_EQ(OSA_SemPost(sem.handle), 0);
  EXPECT_EQ(OSA_SemWait(sem.handle, 0), ETIMEDOUT);
  EXPECT_EQ(OSA_SemPost(sem.handle), 0);
  EXPECT_EQ(OSA_SemWait(sem.handle, 0), 0);
  EXPECT_EQ(sem.value(), 0);
}

TEST(OsaSemaphore, DestroyClearsTheCountAndKeepsTheRecords) {
  CountingSemaphore* handle = nullptr;
  ASSERT_EQ(OSA_SemCreate(nullptr, 0, 0, 5, &handle), 0);
  // The block pointer is kept to show that the destroy leaves it in the handle. Both records stay
  // allocated and belong to the caller, who frees the block first because the handle holds the
  // pointer to it.
  SemaphoreBlock* block = handle->block;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(OSA_SemDestroy(handle), 0);
  EXPECT_EQ(handle->block, block);
  EXPECT_EQ(block->count, 0);
  free(block);
  free(handle);
}

TEST(OsaSemaphore, BlockOperationsWorkOnACallersBlock) {
  // The block needs no handle or heap memory, but it holds nothing usable until the init call and
  // must be destroyed before it goes out of scope.
  SemaphoreBlock block;
  OSA_SemBlockInit(&block, nullptr, 1);
  int32_t value = -1;
  EXPECT_EQ(OSA_SemBlockValue(&block, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(OSA_SemBlockWait(&block), 0);
  EXPECT_EQ(OSA_SemBlockTimedWait(&block, 0), ETIMEDOUT);
  EXPECT_EQ(OSA_SemBlockPost(&block), 0);
  EXPECT_EQ(OSA_SemBlockTimedWait(&block, 10), 0);
  EXPECT_EQ(OSA_SemBlockDestroy(&block), 0);
}

TEST(OsaMemory, FindByteComparesUnsignedBytes) {
  const uint8_t data[] = {0x10, 0x01, 0x80, 0xFF, 0x01};
  struct Case {
    int32_t byte;
    size_t count;
    const void* expected;
  };
  // The byte searched for is cut to 8 bits, so 0x1FF also finds 0xFF. 0x01 occurs twice and the
  // first place wins. In the last row 0xFF sits at index 3, just outside the 3 bytes searched.
  const Case cases[] = {
      {0xFF, 5, data + 3}, {0x01, 5, data + 1}, {-1, 5, data + 3},  // -1 is 0xFF
      {0x1FF, 5, data + 3}, {0x80, 5, data + 2}, {0x01, 0, nullptr},
      {0x42, 5, nullptr},   {0xFF, 3, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OSA_MemFindByte(data, c.byte, c.count), c.expected) << c.byte << "/" << c.count;
}

TEST(OsaMemory, CompareGivesTheFirstUnsignedDifference) {
  const uint8_t ab[] = {0x61, 0x62};
  const uint8_t ac[] = {0x61, 0x63};
  const uint8_t high[] = {0xFF};
  const uint8_t low[] = {0x01};
  EXPECT_EQ(OSA_MemCompare(ab, ac, 2), -1);
  EXPECT_EQ(OSA_MemCompare(ac, ab, 2), 1);
  EXPECT_EQ(OSA_MemCompare(ab, ac, 1), 0);
  EXPECT_EQ(OSA_MemCompare(ab, ac, 0), 0);
  // The result is the difference itself, not just its sign: 0xFF - 0x01 = 254. Signed bytes would
  // give -1 - 1 = -2 and reverse the order.
  EXPECT_EQ(OSA_MemCompare(high, low, 1), 254);
  EXPECT_EQ(OSA_MemCompare(low, high, 1), -254);
  // The array has only 2 bytes, so this count relies on equal addresses being answered without
  // reading any memory.
  EXPECT_EQ(OSA_MemCompare(ab, ab, 1000), 0) << "the same address is equal over any count";
}

// Starts from 0 to 47 on both sides with up to 64 bytes cover overlap in both directions, no
// overlap, and every mix of 16-byte alignments. The furthest byte written is at 110, so the rest
// of the 128 shows writes past the end.
TEST(OsaMemory, MoveMatchesACopyThroughASeparateBuffer) {
  constexpr size_t kRoom = 128;
  alignas(16) uint8_t area[kRoom];
  alignas(16) uint8_t expected[kRoom];
  for (size_t from = 0; from < 48; from++) {
    for (size_t to = 0; to < 48; to++) {
      for (size_t count = 0; count <= 64; count++) {
        // Multiplying by 7 gives each of the 128 positions a different byte, so a byte moved to
        // the wrong place cannot go unnoticed.
        for (size_t i = 0; i < kRoom; i++) area[i] = static_cast<uint8_t>(i * 7 + 3);
        memcpy(expected, area, kRoom);
        // Copying out first means the expected result never depends on how an overlapping copy
        // behaves.
        std::vector<uint8_t> through(area + from, area + from + count);
        // An empty vector may return a null pointer from data(), which memcpy must not be given
        // even for 0 bytes.
        if (count) memcpy(expected + to, through.data(), count);
        ASSERT_EQ(OSA_MemMove(area + to, area + from, count), area + to);
        ASSERT_EQ(memcmp(area, expected, kRoom), 0)
            << "from " << from << " to " << to << " count " << count;
      }
    }
  }
}

TEST(OsaMemory, SetAndCopyReturnTheirBuffer) {
  uint8_t a[8];
  uint8_t b[8];
  EXPECT_EQ(OSA_MemSet(a, 0x5A, sizeof a), a);
  EXPECT_EQ(OSA_MemCopy(b, a, sizeof a), b);
  for (uint8_t x : b) EXPECT_EQ(x, 0x5A);
}

TEST(OsaMemory, PrintWritesTheTextAndANewline) {
  struct Case {
    const char* text;
    const char* written;
  };
  // A null text prints nothing at all, not even the newline, and still returns 0.
  for (const Case& c : {Case{"pexa ready", "pexa ready\n"}, Case{"", "\n"}, Case{nullptr, ""}}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(OSA_Print(nullptr, nullptr, nullptr, c.text), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written);
  }
}

TEST(OsaWideString, SizeAndLength) {
  struct Case {
    const char16_t* text;
    uint32_t size;
    uint32_t length;
  };
  // The size is in bytes and includes the terminator, the length is in 16-bit units without it:
  // three letters give (3 + 1) * 2 = 8 and 3. A null pointer has no terminator to count, so both
  // are 0. The unit 0xFFFF counts like any other and does not end the string.
  const Case cases[] = {{u"abc", 8, 3}, {u"", 2, 0}, {nullptr, 0, 0}, {u"\u00e9\uffff", 6, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(OSA_WideStringSize(c.text), c.size) << c.length;
    EXPECT_EQ(OSA_WideStringLength(c.text), c.length) << c.length;
  }
}

TEST(OsaEntropy, NothingToFillDoesNothing) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  // The counter runs on across calls, so tests compare it with an earlier reading and not with a
  // fixed number.
  const uint64_t passes = OSA_EntropyPassCount();
  EXPECT_EQ(OSA_GatherEntropy(nullptr, 16), 0);
  EXPECT_EQ(OSA_GatherEntropy(buffer, 0), 0);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[3], 4);
  EXPECT_EQ(OSA_EntropyPassCount(), passes);
}

TEST(OsaEntropy, MixingStaysInsideTheBufferAndStopsAtItsSize) {
  struct Case {
    uint32_t size;
    uint64_t passes;  // passes that reach their eleventh position
  };
  // The numbers fit passes that start 13 bytes apart and count once they reach their eleventh
  // byte, which is (size + 2) / 13 rounded down. The second pass starts at offset 13, so it first
  // counts at size 24, and 1000 gives 1002 / 13 = 77.
  const Case cases[] = {{1, 0}, {5, 0}, {10, 0}, {11, 1}, {13, 1}, {14, 1},
                        {23, 1}, {24, 2}, {26, 2}, {1000, 77}};
  constexpr size_t kGuard = 64;
  for (const Case& c : cases) {
    // The bytes after the requested size are set to 0xA5, so mixing that runs past the end shows
    // up as a changed guard byte.
    std::vector<uint8_t> area(c.size + kGuard, 0xA5);
    const uint64_t before = OSA_EntropyPassCount();
    EXPECT_EQ(OSA_GatherEntropy(area.data(), c.size), 0);
    EXPECT_EQ(OSA_EntropyPassCount() - before, c.passes) << "size " << c.size;
    for (size_t i = c.size; i < area.size(); i++)
      ASSERT_EQ(area[i], 0xA5) << "size " << c.size << ", byte " << i << " outside the buffer";
  }
}

TEST(OsaEntropy, FillsLargeBuffersWithFreshBytes) {
  constexpr uint32_t kSize = 1u << 16;  // about 5,000 passes: several seconds under the sanitizers
  // Both buffers start as zeros, so places that neither call fills would match and raise the count
  // below.
  std::vector<uint8_t> first(kSize, 0);
  std::vector<uint8_t> second(kSize, 0);
  ASSERT_EQ(OSA_GatherEntropy(first.data(), kSize), 0);
  ASSERT_EQ(OSA_GatherEntropy(second.data(), kSize), 0);
  // Chance alone makes about 65536 / 256 = 256 positions agree. The limit is 65536 / 64 = 1024,
  // four times that, so random fills stay well under it.
  size_t same = 0;
  for (uint32_t i = 0; i < kSize; i++) {
    if (first[i] == second[i]) same++;
  }
  // Random bytes agree about once in 256; bytes the device did not fill would carry only the
  // mixing, which is much alike from call to call.
  EXPECT_LT(same, kSize / 64);
}

}  // namespace
