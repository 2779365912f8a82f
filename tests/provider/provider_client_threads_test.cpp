// Starts and stops of the provider client from several threads at once: the spin lock
// serialises them, so the reference count pairs up, the provider is challenged once per start
// cycle and says goodbye once per cycle, and the lock ends free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "osa/osa_runtime.h"
#include "provider/handshake.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_answer.h"
#include "provider/provider_client.h"
#include "provider/provider_standin.h"
#include "provider/provider_state.h"

namespace {

// The module identity token a load hook passes: a word holding its own address.
uintptr_t identityToken = reinterpret_cast<uintptr_t>(&identityToken);

// Runs rounds of one start and one stop in each of four threads at once; returns the number
// of starts that failed.
uint32_t StartAndStopInThreads(int rounds) {
  std::vector<uint32_t> failures(4, 0);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < failures.size(); ++t)
    threads.emplace_back([rounds, t, &failures] {
      for (int i = 0; i < rounds; ++i) {
        if (KSR_Init(&identityToken) != 0) ++failures[t];
        KSR_Shutdown();
      }
    });
  for (std::thread& thread : threads) thread.join();
  uint32_t total = 0;
  for (uint32_t failed : failures) total += failed;
  return total;
}

// Checks that the client is down and that nothing of a start is left behind.
void ExpectDown() {
  EXPECT_EQ(providerClient.initialised, 0);
  EXPECT_EQ(providerClient.clientHandle, 0u);
  EXPECT_EQ(providerClient.spinLock, 1);
  EXPECT_EQ(handshakeRoots.rootsVerified, 0u);
  uint8_t buffer[8] = {};
  EXPECT_EQ(KSR_GetRandom(1, buffer, sizeof(buffer)), KSR_ERR_CLIENT_DOWN);
}

// Runs call in another thread while this one holds the spin lock: it must still be waiting
// after a while, and finish once the lock is let go; returns whether both held.
bool WaitsForTheSpinLock(void (*call)()) {
  const int32_t held = 0;
  if (OSA_SpinTryAcquire(&providerClient.spinLock, &held) != 1) return false;
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread caller([call, &finished] {
    call();
    finished.set_value();
  });
  const bool waited = done.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
  OSA_SpinRelease(&providerClient.spinLock);
  const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  caller.join();
  return waited && ended;
}

// A start and a stop each wait for the spin lock that another start or stop holds, also when
// the client is up already and they only count.
TEST(ClientThreads, StartAndStopWaitForTheSpinLock) {
  provider_standin_reset();
  provider_standin_reset_authentication();
  providerClient.referenceCount = 0;
  EXPECT_TRUE(WaitsForTheSpinLock([] { EXPECT_EQ(KSR_Init(&identityToken), 0); }));
  EXPECT_EQ(providerClient.referenceCount, 1);
  EXPECT_TRUE(WaitsForTheSpinLock([] { EXPECT_EQ(KSR_Init2(&identityToken, 1), 0); }));
  EXPECT_EQ(providerClient.referenceCount, 2);
  EXPECT_TRUE(WaitsForTheSpinLock(KSR_Shutdown));
  EXPECT_EQ(providerClient.referenceCount, 1);
  EXPECT_TRUE(WaitsForTheSpinLock(KSR_ForceShutdown));
  EXPECT_EQ(providerClient.referenceCount, 0);
  EXPECT_EQ(provider_standin_goodbye_count(), 1u);
  ExpectDown();
}

TEST(ClientThreads, ConcurrentStartsAndStopsAreSerialised) {
  provider_standin_reset();
  provider_standin_reset_authentication();
  providerClient.referenceCount = 0;

  // While this thread keeps the client up, the others only count; every start and stop pairs
  // up, and the spin lock ends free with one goodbye for the one authentication.
  ASSERT_EQ(KSR_Init(&identityToken), 0);
  EXPECT_EQ(StartAndStopInThreads(200), 0u);
  EXPECT_EQ(providerClient.referenceCount, 1);
  EXPECT_EQ(provider_standin_authentication_count(), 1u);
  EXPECT_EQ(provider_standin_goodbye_count(), 0u);
  KSR_Shutdown();
  EXPECT_EQ(provider_standin_goodbye_count(), 1u);
  ExpectDown();

  // Without that thread the client goes down and up again: each authentication is matched by
  // exactly one goodbye.
  EXPECT_EQ(StartAndStopInThreads(25), 0u);
  EXPECT_EQ(providerClient.referenceCount, 0);
  EXPECT_GE(provider_standin_authentication_count(), 2u);
  EXPECT_EQ(provider_standin_goodbye_count(), provider_standin_authentication_count());
  ExpectDown();
}

// Stubs called from other threads while this one starts the client: each call either finds
// the client down (-1496, nothing locked, the counter unmoved) or is served with the handle,
// call mutex and session of the complete start.
TEST(ClientThreads, StubsRacingAStartSeeItDownOrUp) {
  provider_standin_reset();
  provider_standin_reset_authentication();
  providerClient.referenceCount = 0;

  std::atomic<bool> stop{false};
  std::vector<uint32_t> served(4, 0), failures(4, 0);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < served.size(); ++t)
    threads.emplace_back([t, &stop, &served, &failures] {
      while (served[t] < 20 && !stop.load()) {
        uint64_t context = 0;
        const int32_t answer = KSR_CreateContext(0, &context);
        if (answer == KSR_ERR_CLIENT_DOWN) continue;
        if (answer != 0 || KSR_DestroyContext(context) != 0) ++failures[t];
        ++served[t];
      }
    });
  const int32_t started = KSR_Init(&identityToken);
  if (started != 0) stop.store(true);
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(started, 0);
  for (uint32_t t = 0; t < served.size(); ++t) {
    EXPECT_EQ(failures[t], 0u) << "thread " << t;
    EXPECT_EQ(served[t], 20u) << "thread " << t;
  }
  // Each served thread made two calls, and each call raised the counter by one.
  const AuthenticationRecord auth = provider_standin_last_authentication();
  EXPECT_EQ(providerClient.session.callCounter, auth.counterStart + 4u * 20u * 2u);

  KSR_Shutdown();
  EXPECT_EQ(provider_standin_goodbye_count(), 1u);
  ExpectDown();
}

}  // namespace
