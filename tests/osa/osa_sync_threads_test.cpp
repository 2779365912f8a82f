// The synchronisation objects across threads: the spin lock under contention, the
// shared/exclusive lock with shared holders in several threads and exclusive lockers, the
// semaphore's waits and posts, its cancellation clean-up, and the thread wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "osa/osa_runtime.h"
#include "osa/osa_sync.h"
#include "osa_semaphore_guard.h"

namespace {

using namespace std::chrono_literals;

// Waits (up to a generous limit) until the condition holds; returns whether it did.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(OsaSpinThreads, SpinLockSerialisesItsHolders) {
  int32_t lockWord = 1;
  int64_t counter = 0;  // written only under the lock
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      const uint64_t mode = (t % 2 == 0) ? 2 : 1;  // yielding and spinning waiters
      for (int r = 0; r < kRounds; r++) {
        const int32_t value = 0;
        while (OSA_SpinTryAcquire(&lockWord, &value) == 0) OSA_Yield(mode);
        counter += 1;
        OSA_SpinRelease(&lockWord);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(lockWord, 1);
}

TEST(OsaRwLockThreads, LastSharedHolderInAnotherThreadLetsTheExclusiveLockerIn) {
  SharedExclusiveLock lock;
  ASSERT_EQ(OSA_RwInit(&lock), 0);

  // The first shared hold is taken (with the main lock) in a thread of its own.
  std::thread first([&] { EXPECT_EQ(OSA_RwLockShared(&lock), 0); });
  first.join();
  ASSERT_EQ(OSA_RwLockShared(&lock), 0);

  std::atomic<bool> exclusiveIn{false};
  std::thread writer([&] {
    EXPECT_EQ(OSA_RwLockExclusive(&lock), 0);
    exclusiveIn = true;
    EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  });

  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(exclusiveIn) << "exclusive while two shared holds are out";
  std::thread dropFirst([&] { EXPECT_EQ(OSA_RwUnlock(&lock), 0); });
  dropFirst.join();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(exclusiveIn) << "exclusive while one shared hold is out";

  // The last shared hold is dropped here, not in the thread that took the main lock.
  EXPECT_EQ(OSA_RwUnlock(&lock), 0);
  writer.join();
  EXPECT_TRUE(exclusiveIn);
  EXPECT_EQ(lock.sharedCount, 0);
  EXPECT_EQ(lock.exclusiveFlag, 0);
  EXPECT_EQ(OSA_RwDestroy(&lock), 0);
}

TEST(OsaRwLockThreads, ReadersAndWritersNeverOverlap) {
  SharedExclusiveLock lock;
  ASSERT_EQ(OSA_RwInit(&lock), 0);
  int64_t left = 0;  // the writers keep left == right; readers must never see them differ
  int64_t right = 0;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> maxReaders{0};
  std::atomic<int> faults{0};
  constexpr int kRounds = 2000;

  auto reader = [&] {
    for (int r = 0; r < kRounds; r++) {
      ASSERT_EQ(OSA_RwLockShared(&lock), 0);
      const int now = ++readers;
      int seen = maxReaders.load();
      while (now > seen && !maxReaders.compare_exchange_weak(seen, now)) {
      }
      if (writers.load() != 0 || left != right) faults++;
      --readers;
      ASSERT_EQ(OSA_RwUnlock(&lock), 0);
    }
  };
  auto writer = [&] {
    for (int r = 0; r < kRounds / 4; r++) {
      ASSERT_EQ(OSA_RwLockExclusive(&lock), 0);
      if (++writers != 1 || readers.load() != 0) faults++;
      left += 1;
      right += 1;
      --writers;
      ASSERT_EQ(OSA_RwUnlock(&lock), 0);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back(reader);
  for (int i = 0; i < 2; i++) threads.emplace_back(writer);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(faults, 0);
  EXPECT_EQ(left, 2 * (kRounds / 4));
  EXPECT_EQ(right, left);
  EXPECT_EQ(lock.sharedCount, 0);
  EXPECT_EQ(OSA_RwDestroy(&lock), 0);
}

TEST(OsaSemaphoreThreads, EveryPostIsTakenByExactlyOneWaiter) {
  Semaphore sem(0);
  constexpr int kConsumers = 4;
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 1000;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; c++) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < kProducers * kPerProducer / kConsumers; i++) {
        // Half the consumers wait without a limit, half with a generous timed wait.
        const int32_t rc = (c % 2 == 0) ? OSA_SemWaitForever(sem.handle)
                                        : OSA_SemWait(sem.handle, 60000);
        ASSERT_EQ(rc, 0);
        taken++;
      }
    });
  }
  for (int p = 0; p < kProducers; p++) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerProducer; i++) ASSERT_EQ(OSA_SemPost(sem.handle), 0);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken, kProducers * kPerProducer);
  EXPECT_EQ(sem.value(), 0);
}

// Both waits, unbounded and timed: a fourth wait after three counts stays blocked, also
// through wake-ups that bring no count, and takes the count of the next post.
TEST(OsaSemaphoreThreads, FourthWaitBlocksUntilAPost) {
  for (const uint64_t milliseconds : {kOsaWaitForever, uint64_t{60000}}) {
    SCOPED_TRACE(milliseconds);
    Semaphore sem(3);
    for (int i = 0; i < 3; i++) ASSERT_EQ(OSA_SemWait(sem.handle, milliseconds), 0);
    std::atomic<bool> through{false};
    std::thread waiter([&] {
      EXPECT_EQ(OSA_SemWait(sem.handle, milliseconds), 0);
      through = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(through);
    // Wake-ups without a count, as a spurious one would be: the waiter must go back to waiting.
    for (int i = 0; i < 5; i++) {
      pthread_mutex_lock(&sem.handle->block->mutex);
      pthread_cond_broadcast(&sem.handle->block->condition);
      pthread_mutex_unlock(&sem.handle->block->mutex);
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(through) << "a wait took a count that was not there";
    EXPECT_EQ(sem.value(), 0);
    ASSERT_EQ(OSA_SemPost(sem.handle), 0);
    waiter.join();
    EXPECT_TRUE(through);
    EXPECT_EQ(sem.value(), 0);
  }
}

// Arguments of a thread that waits on a semaphore until it is cancelled.
struct CancelledWait {
  CountingSemaphore* handle;
  uint64_t milliseconds;
  std::atomic<bool> started{false};
};

// Waits on the semaphore; reached only when the wait ends without a cancellation.
void* WaitUntilCancelled(void* argument) {
  auto* wait = static_cast<CancelledWait*>(argument);
  wait->started = true;
  OSA_SemWait(wait->handle, wait->milliseconds);
  return nullptr;
}

TEST(OsaSemaphoreThreads, CancelledWaitReleasesTheBlocksMutex) {
  for (uint64_t milliseconds : {kOsaWaitForever, uint64_t{600000}}) {
    Semaphore sem(0);
    CancelledWait wait{sem.handle, milliseconds};
    pthread_t thread;
    ASSERT_EQ(OSA_ThreadCreate(&thread, nullptr, WaitUntilCancelled, &wait), 0);
    ASSERT_TRUE(Eventually([&] { return wait.started.load(); }));
    std::this_thread::sleep_for(20ms);  // let it reach the wait
    ASSERT_EQ(pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(OSA_ThreadJoin(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED) << milliseconds;
    // The clean-up left the mutex free: the semaphore still works.
    EXPECT_EQ(pthread_mutex_trylock(&sem.handle->block->mutex), 0) << milliseconds;
    pthread_mutex_unlock(&sem.handle->block->mutex);
    EXPECT_EQ(OSA_SemPost(sem.handle), 0);
    EXPECT_EQ(sem.value(), 1);
  }
}

// Ends its thread through OSA_ThreadExit with the argument as the result.
void* ExitWithArgument(void* argument) {
  OSA_ThreadExit(argument);
}

// Waits until the flag is set, then returns the thread's own id, as seen by OSA_ThreadSelf, on
// the heap.
void* ReportSelfWhenReleased(void* argument) {
  auto* release = static_cast<std::atomic<bool>*>(argument);
  while (!release->load()) std::this_thread::sleep_for(1ms);
  return new pthread_t(OSA_ThreadSelf());
}

TEST(OsaThreads, WrappersPassThroughThePlatformResults) {
  int token = 0;
  pthread_t thread;
  ASSERT_EQ(OSA_ThreadCreate(&thread, nullptr, ExitWithArgument, &token), 0);
  void* result = nullptr;
  EXPECT_EQ(OSA_ThreadJoin(thread, &result), 0);
  EXPECT_EQ(result, &token);

  std::atomic<bool> release{false};
  ASSERT_EQ(OSA_ThreadCreate(&thread, nullptr, ReportSelfWhenReleased, &release), 0);
  EXPECT_EQ(OSA_ThreadKill(thread, 0), 0) << "signal 0 only checks the thread";
  release = true;
  ASSERT_EQ(OSA_ThreadJoin(thread, &result), 0);
  auto* reported = static_cast<pthread_t*>(result);
  EXPECT_NE(pthread_equal(*reported, thread), 0);
  delete reported;

  EXPECT_NE(pthread_equal(OSA_ThreadSelf(), pthread_self()), 0);
  EXPECT_EQ(OSA_ThreadKill(pthread_self(), 999), EINVAL);
  EXPECT_EQ(OSA_ThreadJoin(pthread_self(), nullptr), EDEADLK);
}

}  // namespace
