// Runtime primitives: the spin lock word, the instance flag and record, the error-checking
// mutexes, the time readings and the one-line services.
#include <sys/time.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "osa/osa_runtime.h"

namespace {

// The word is 1 while free and 0 while held, and the result reports what it held before the call.
// Both rows end with the word at 0, so a caller can learn whether it got the lock only from the
// result, not by looking at the word afterwards.
TEST(OsaSpin, ExchangeTakesOnlyAFreeWord) {
  struct Case {
    int32_t word;
    int32_t expectedResult;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
    int32_t word = c.word;
    // The stored value goes in by address; the check after the call makes sure nothing is written
    // back through that pointer.
    const int32_t value = 0;
    EXPECT_EQ(OSA_SpinTryAcquire(&word, &value), c.expectedResult) << "word " << c.word;
    EXPECT_EQ(word, 0) << "word " << c.word;
    EXPECT_EQ(value, 0);
  }
}

TEST(OsaSpin, ReleaseFreesTheWordForTheNextHolder) {
  int32_t word = 1;
  const int32_t value = 0;
  ASSERT_NE(OSA_SpinTryAcquire(&word, &value), 0);
  EXPECT_EQ(OSA_SpinTryAcquire(&word, &value), 0);
  OSA_SpinRelease(&word);
  EXPECT_EQ(word, 1);
  EXPECT_NE(OSA_SpinTryAcquire(&word, &value), 0);
}

TEST(OsaSpin, YieldAnswersZeroForEveryMode) {
  for (uint64_t mode : {0u, 1u, 2u, 3u}) EXPECT_EQ(OSA_Yield(mode), 0) << "mode " << mode;
}

// The flag belongs to the whole process, so the test expects nothing registered on entry and
// leaves it that way.
TEST(OsaInstance, RegistrationLifecycle) {
  EXPECT_EQ(OSA_GetInstance(0), 0u);
  EXPECT_EQ(OSA_UnregisterInstance(), -2);

  EXPECT_EQ(OSA_RegisterInstance(), 0);
  // A repeated registration succeeds but is not counted: the single unregister below clears the
  // flag, and the next one gets -2.
  EXPECT_EQ(OSA_RegisterInstance(), 0);
  EXPECT_EQ(OSA_GetInstance(0), 1u);
  // Even while registered, the non-zero arguments tried here answer 0.
  EXPECT_EQ(OSA_GetInstance(1), 0u);
  EXPECT_EQ(OSA_GetInstance(~uint64_t{0}), 0u);

  EXPECT_EQ(OSA_UnregisterInstance(), 0);
  EXPECT_EQ(OSA_GetInstance(0), 0u);
  EXPECT_EQ(OSA_UnregisterInstance(), -2);
  EXPECT_EQ(OSA_GetInstance(0), 0u);
}

TEST(OsaInstance, RecordHoldsMarkerAndValueAndIsOtherwiseZero) {
  EXPECT_EQ(OSA_NewInstanceRecord(7, nullptr), -2);

  InstanceRecord* record = nullptr;
  ASSERT_EQ(OSA_NewInstanceRecord(-42, &record), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->marker, 0x11111111u);
  EXPECT_EQ(record->value, -42);
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  // Starts right after the value field and runs to sizeof, so trailing padding is checked too;
  // setting the named fields alone would not satisfy it.
  for (size_t i = offsetof(InstanceRecord, value) + sizeof(int32_t); i < sizeof(InstanceRecord);
       i++)
    EXPECT_EQ(bytes[i], 0u) << "byte " << i;
  EXPECT_EQ(OSA_Free(record), 0);
}

TEST(OsaMutex, ErrorCheckingRefusesRelockAndForeignUnlock) {
  pthread_mutex_t mutex;
  ASSERT_EQ(OSA_MutexInit(&mutex), 0);
  ASSERT_EQ(OSA_MutexLock(&mutex), 0);
  // A plain mutex could hang here; the error-checking kind knows its owner and returns EDEADLK.
  EXPECT_EQ(OSA_MutexLock(&mutex), EDEADLK);

  int foreignUnlock = -1;
  int foreignTry = -1;
  // Ownership is per thread, so the refused unlock has to come from another one. The results are
  // plain ints, which is fine because they are read only after the join.
  std::thread other([&] {
    foreignUnlock = OSA_MutexUnlock(&mutex);
    foreignTry = OSA_MutexTryLock(&mutex);
  });
  other.join();
  EXPECT_EQ(foreignUnlock, EPERM);
  EXPECT_EQ(foreignTry, EBUSY) << "a refused unlock leaves the mutex locked";

  EXPECT_EQ(OSA_MutexUnlock(&mutex), 0);
  EXPECT_EQ(OSA_MutexUnlock(&mutex), EPERM);
  EXPECT_EQ(OSA_MutexTryLock(&mutex), 0);
  EXPECT_EQ(OSA_MutexUnlock(&mutex), 0);
  EXPECT_EQ(OSA_MutexDestroy(&mutex), 0);
}

TEST(OsaTime, TimeStampArithmetic) {
  struct Case {
    int64_t t;
    uint32_t seconds;
    uint32_t tenfold;
  };
  // Seconds are cut to 32 bits first and then multiplied by ten, again in 32 bits: 1700000000 * 10
  // = 17000000000, less 3 * 2^32, leaves 4115098112.
  const Case cases[] = {
      {1700000000, 1700000000u, 4115098112u},
      {0, 0u, 0u},
      {429496729, 429496729u, 4294967290u},
      {429496730, 429496730u, 4u},               // tenfold wraps just past 2^32
      {int64_t{1} << 32, 0u, 0u},                // seconds cut to 32 bits
      {(int64_t{1} << 32) + 5, 5u, 50u},
  };
  for (const Case& c : cases) {
    // Both outputs start at 1 so that the rows expecting 0 prove they were written.
    uint32_t seconds = 1;
    uint32_t tenfold = 1;
    EXPECT_EQ(OSA_TimeStampFromSeconds(c.t, &seconds, &tenfold), c.seconds) << c.t;
    EXPECT_EQ(seconds, c.seconds) << c.t;
    EXPECT_EQ(tenfold, c.tenfold) << c.t;
  }
}

// Whole seconds of the time of day, from the clock the readings use (gettimeofday); time()
// reads a coarser clock that may still show the second before.
int64_t SecondsOfDay() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec;
}

TEST(OsaTime, ReadingsFollowTheClock) {
  // The exact reading cannot be known, so it is bracketed by two readings of the same clock.
  const int64_t before = SecondsOfDay();
  uint32_t seconds = 0;
  uint32_t tenfold = 0;
  const uint32_t result = OSA_GetTimeStamp(&seconds, &tenfold);
  const int64_t readSeconds = OSA_GetSeconds();
  const int64_t after = SecondsOfDay();

  EXPECT_EQ(result, seconds);
  EXPECT_EQ(tenfold, static_cast<uint32_t>(uint64_t{seconds} * 10u)) << "one reading for both";
  EXPECT_GE(seconds, static_cast<uint32_t>(before));
  EXPECT_LE(seconds, static_cast<uint32_t>(after));
  EXPECT_GE(readSeconds, before);
  EXPECT_LE(readSeconds, after);
}

TEST(OsaServices, OneLineServices) {
  EXPECT_EQ(OSA_NoOp(), 0);
  EXPECT_EQ(OSA_NoOp2(), 0);
  EXPECT_EQ(OSA_Free(nullptr), 0);
  EXPECT_EQ(OSA_Free(malloc(16)), 0);
  int a = 0;
  int b = 0;
  // Both variables hold 0, so only a comparison of addresses tells them apart.
  EXPECT_EQ(OSA_PointerEqual(&a, &a), 1);
  EXPECT_EQ(OSA_PointerEqual(&a, &b), 0);
  EXPECT_EQ(OSA_PointerEqual(nullptr, nullptr), 1);
}

}  // namespace
