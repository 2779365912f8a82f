// Provider stubs called from several threads at once: the call mutex serialises them, so the
// provider receives one counter value per call, in order, each call's designated argument
// recovers to what its own thread passed, and the mutex is never left held.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "osa/osa_runtime.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_standin.h"
#include "provider/provider_state.h"

namespace {

constexpr uint64_t kClient = 0x7E57ull;
constexpr uint32_t kCounterStart = 0xFFFFFF00u;  // wraps during the run
constexpr uint32_t kThreads = 8;
constexpr uint32_t kCallsPerThread = 150;

// Returns the 32-bit value a thread passes to KSR_SetGlobalInfo in its i-th call.
uint32_t globalInfoValue(uint32_t thread, uint32_t i) { return (thread << 24) | i; }

// Each thread alternates a real operation (random bytes into its own buffer, pointer masked
// over 8 bytes) and a 32-bit one (KSR_SetGlobalInfo, masked over 4 bytes).
TEST(StubThreads, EveryCallGetsItsOwnCounterValueInOrder) {
  provider_standin_reset();
  providerClient.clientHandle = kClient;
  providerClient.initialised = 1;
  ASSERT_EQ(OSA_MutexInit(&providerClient.callMutex), 0);
  providerClient.session.callCounter = kCounterStart;
  provider_standin_register_client(kClient, &providerClient.callMutex, kCounterStart);
  uint64_t context = 0;
  ASSERT_EQ(KSR_CreateContext(0, &context), 0);
  provider_standin_clear_calls();
  const uint32_t counterBefore = providerClient.session.callCounter;

  std::vector<std::vector<uint8_t>> buffers(kThreads, std::vector<uint8_t>(kCallsPerThread * 8));
  std::vector<uint32_t> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, context, &buffers, &failures] {
      for (uint32_t i = 0; i < kCallsPerThread; ++i) {
        const int32_t answer = i % 2 == 0
                                   ? KSR_GetRandom(context, &buffers[t][i * 8], 8)
                                   : KSR_SetGlobalInfo(globalInfoValue(t, i), nullptr, 0);
        if (answer != 0) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0u) << "thread " << t;

  const auto calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), size_t{kThreads} * kCallsPerThread);
  std::set<uint64_t> expected;
  for (uint32_t t = 0; t < kThreads; ++t) {
    for (uint32_t i = 0; i < kCallsPerThread; ++i) {
      expected.insert(i % 2 == 0 ? reinterpret_cast<uintptr_t>(&buffers[t][i * 8])
                                 : globalInfoValue(t, i));
    }
  }
  std::set<uint64_t> recovered;
  uint32_t counter = counterBefore;
  for (const ProviderCall& call : calls) {
    ++counter;
    ASSERT_EQ(call.counter, counter) << "counter values out of order";
    const uint64_t mask = call.width == 8 ? (uint64_t{counter} << 32) | counter : counter;
    EXPECT_EQ(call.received ^ mask, call.recovered);
    EXPECT_EQ(call.unlockResult, 0) << "released from a thread that did not hold it";
    recovered.insert(call.recovered);
  }
  EXPECT_EQ(recovered, expected);
  EXPECT_EQ(providerClient.session.callCounter, counter);
  uint32_t providerCounter = 0;
  ASSERT_TRUE(provider_standin_client_counter(kClient, &providerCounter));
  EXPECT_EQ(providerCounter, counter);

  ASSERT_EQ(OSA_MutexTryLock(&providerClient.callMutex), 0) << "the call mutex was left held";
  EXPECT_EQ(OSA_MutexUnlock(&providerClient.callMutex), 0);
  EXPECT_EQ(KSR_DestroyContext(context), 0);
  OSA_MutexDestroy(&providerClient.callMutex);
  providerClient.initialised = 0;
  providerClient.clientHandle = 0;
  provider_standin_reset();
}

// Calls that the provider answers -1496 (the stub releases the mutex) mixed with ordinary
// ones from several threads leave the mutex free and every thread finishes.
TEST(StubThreads, ClientDownLeavesTheMutexFree) {
  provider_standin_reset();
  providerClient.clientHandle = kClient;
  providerClient.initialised = 1;
  ASSERT_EQ(OSA_MutexInit(&providerClient.callMutex), 0);
  providerClient.session.callCounter = 0;
  provider_standin_register_client(kClient, &providerClient.callMutex, 0);

  std::vector<std::thread> threads;
  std::vector<uint32_t> clientDown(kThreads, 0);
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &clientDown] {
      for (uint32_t i = 0; i < kCallsPerThread; ++i) {
        // Every fourth call of each thread asks for -1496; the answer goes to whichever call
        // reaches the provider next.
        if (i % 4 == 0) provider_standin_answer_next(KSR_ERR_CLIENT_DOWN);
        if (KSR_SignUpdate(t, nullptr, nullptr) == KSR_ERR_CLIENT_DOWN) ++clientDown[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();

  uint32_t downTotal = 0;
  for (uint32_t count : clientDown) downTotal += count;
  EXPECT_GT(downTotal, 0u);
  const auto calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), size_t{kThreads} * kCallsPerThread);
  uint32_t counter = 0;
  uint32_t recordedDown = 0;
  for (const ProviderCall& call : calls) {
    EXPECT_EQ(call.counter, ++counter);
    if (call.answer == KSR_ERR_CLIENT_DOWN) ++recordedDown;
    EXPECT_EQ(call.unlockResult, 0);
  }
  EXPECT_EQ(recordedDown, downTotal);
  ASSERT_EQ(OSA_MutexTryLock(&providerClient.callMutex), 0) << "the call mutex was left held";
  EXPECT_EQ(OSA_MutexUnlock(&providerClient.callMutex), 0);
  OSA_MutexDestroy(&providerClient.callMutex);
  providerClient.initialised = 0;
  providerClient.clientHandle = 0;
  provider_standin_reset();
}

}  // namespace
