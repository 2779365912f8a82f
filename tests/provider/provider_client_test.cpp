// Start and stop of the provider client against the stand-in provider: nesting of starts and
// stops, the one goodbye of the last stop, the failure paths and their codes, the answer
// buffer handed to the provider, and a stub call that reaches the provider with the session
// of the start.
#include "provider/provider_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "osa/osa_runtime.h"
#include "provider/handshake.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_answer.h"
#include "provider/provider_standin.h"
#include "provider/provider_state.h"

namespace {

// The module identity token a load hook passes: a word holding its own address.
uintptr_t identityToken = reinterpret_cast<uintptr_t>(&identityToken);

// Every test starts with the client down, count 0 and a fresh stand-in.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    if (providerClient.initialised != 0) KSR_ForceShutdown();
    providerClient.referenceCount = 0;
    provider_standin_reset();
    provider_standin_reset_authentication();
  }
  void TearDown() override {
    if (providerClient.initialised != 0) KSR_ForceShutdown();
    providerClient.referenceCount = 0;
  }

  // Checks that the client is down and that nothing of the start is left behind.
  static void ExpectDown() {
    EXPECT_EQ(providerClient.initialised, 0);
    EXPECT_EQ(providerClient.clientHandle, 0u);
    EXPECT_EQ(providerClient.spinLock, 1);
    EXPECT_EQ(handshakeRoots.rootsVerified, 0u);
    EXPECT_EQ(OSA_GetInstance(0), 0u);
    uint8_t buffer[8] = {};
    EXPECT_EQ(KSR_GetRandom(1, buffer, sizeof(buffer)), KSR_ERR_CLIENT_DOWN);
  }
};

// A null identity is refused before the spin lock is taken: while another start holds the
// lock, both forms still answer at once (a start that waited for the lock would only go on when
// the watchdog lets the lock go), and the lock stays with its holder.
TEST_F(Client, NullIdentityIsRefusedWithoutAStart) {
  const int32_t held = 0;
  ASSERT_EQ(OSA_SpinTryAcquire(&providerClient.spinLock, &held), 1);
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "KSR_Init2" : "KSR_Init");
    std::promise<int32_t> answered;
    std::future<int32_t> answer = answered.get_future();
    std::thread caller([second, &answered] {
      answered.set_value(second ? KSR_Init2(nullptr, 7) : KSR_Init(nullptr));
    });
    const bool prompt = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!prompt) OSA_SpinRelease(&providerClient.spinLock);  // the waiting start goes on
    caller.join();
    ASSERT_TRUE(prompt) << "the start waited for the spin lock";
    EXPECT_EQ(answer.get(), KSR_ERR_BAD_ARGUMENTS);
    EXPECT_EQ(providerClient.spinLock, 0) << "the start released a lock it did not take";
  }
  OSA_SpinRelease(&providerClient.spinLock);
  EXPECT_EQ(provider_standin_authentication_count(), 0u);
  EXPECT_EQ(providerClient.referenceCount, 0);
  ExpectDown();
}

TEST_F(Client, StartsNestAndTheLastStopSaysGoodbyeOnce) {
  ASSERT_EQ(KSR_Init(&identityToken), 0);
  const AuthenticationRecord auth = provider_standin_last_authentication();
  EXPECT_EQ(providerClient.initialised, 1);
  EXPECT_NE(providerClient.clientHandle, 0u);
  EXPECT_LE(providerClient.clientHandle, 0xFFFFFFFFull);
  EXPECT_EQ(auth.clientHandle, providerClient.clientHandle);
  EXPECT_EQ(auth.callMutex, &providerClient.callMutex);
  EXPECT_EQ(auth.version, 0x20000u);
  EXPECT_EQ(auth.room, 8192u);  // the answer buffer's size, passed in as the length
  EXPECT_GE(auth.usable, 8192u);  // and the buffer really holds it
  EXPECT_EQ(auth.second, 0);
  EXPECT_EQ(std::memcmp(&providerClient.session, auth.session, sizeof(ProviderSession)), 0);
  EXPECT_EQ(providerClient.session.callCounter, auth.counterStart);
  EXPECT_EQ(handshakeRoots.rootsVerified, 1u);
  EXPECT_NE(OSA_GetInstance(0), 0u);

  ASSERT_EQ(KSR_Init(&identityToken), 0);
  EXPECT_EQ(provider_standin_authentication_count(), 1u);  // the second start only counts
  EXPECT_EQ(providerClient.referenceCount, 2);

  KSR_Shutdown();
  EXPECT_EQ(providerClient.initialised, 1);
  EXPECT_EQ(providerClient.referenceCount, 1);
  EXPECT_EQ(provider_standin_goodbye_count(), 0u);

  const uint64_t handle = auth.clientHandle;
  KSR_Shutdown();
  EXPECT_EQ(providerClient.referenceCount, 0);
  EXPECT_EQ(provider_standin_goodbye_count(), 1u);
  uint32_t counter = 0;
  EXPECT_FALSE(provider_standin_client_counter(handle, &counter));  // the provider let go
  ExpectDown();
  // The call mutex was destroyed: initialising it again is sound.
  EXPECT_EQ(OSA_MutexInit(&providerClient.callMutex), 0);
  EXPECT_EQ(OSA_MutexDestroy(&providerClient.callMutex), 0);

  // A new start cycle checks the roots and challenges the provider again.
  ASSERT_EQ(KSR_Init(&identityToken), 0);
  EXPECT_EQ(provider_standin_authentication_count(), 2u);
  KSR_Shutdown();
}

TEST_F(Client, ForcedStopTearsDownWhateverTheCount) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(KSR_Init(&identityToken), 0);
  EXPECT_EQ(providerClient.referenceCount, 3);
  KSR_ForceShutdown();
  EXPECT_EQ(providerClient.referenceCount, 0);
  EXPECT_EQ(provider_standin_goodbye_count(), 1u);
  ExpectDown();
}

TEST_F(Client, FailedStartsLeaveTheClientDown) {
  struct Case {
    const char* what;
    int32_t providerCode;
    AnswerFault fault;
    int32_t expected;
    uint32_t goodbyes;
  };
  const Case cases[] = {
      {"provider answers -1", -1, AnswerFault::None, KSR_ERR_NOT_GENUINE, 0},
      {"provider refuses with -1498", KSR_ERR_REFUSED, AnswerFault::None, KSR_ERR_REFUSED, 0},
      {"provider answers -1400", KSR_ERR_FAILURE, AnswerFault::None, KSR_ERR_FAILURE, 0},
      {"record signature does not verify", 0, AnswerFault::WrongSignature, KSR_ERR_NOT_GENUINE, 1},
      {"challenge not echoed", 0, AnswerFault::WrongEcho, KSR_ERR_NOT_GENUINE, 1},
      {"malformed answer", 0, AnswerFault::ThreeCerts, KSR_ERR_BAD_ARGUMENTS, 1},
      {"certificate does not decode", 0, AnswerFault::GarbledTbs, -8, 1},
      {"certificate of another algorithm", 0, AnswerFault::Sha256Cert, 1, 1},
      {"answer longer than the buffer", 0, AnswerFault::LengthBeyondBuffer, KSR_ERR_BAD_ARGUMENTS,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    provider_standin_reset_authentication();
    providerClient.referenceCount = 0;
    std::memset(&providerClient.session, 0x5C, sizeof(ProviderSession));
    provider_standin_next_authentication(c.providerCode, c.fault);
    EXPECT_EQ(KSR_Init(&identityToken), c.expected);
    EXPECT_EQ(provider_standin_authentication_count(), 1u);
    EXPECT_EQ(provider_standin_goodbye_count(), c.goodbyes);
    EXPECT_EQ(providerClient.referenceCount, 0);
    EXPECT_EQ(providerClient.session.callCounter, 0x5C5C5C5Cu);  // the session is kept
    ExpectDown();

    // The stop of the unload hook only lowers the count.
    KSR_Shutdown();
    EXPECT_EQ(providerClient.referenceCount, -1);
    EXPECT_EQ(provider_standin_goodbye_count(), c.goodbyes);

    // The next start begins again and succeeds (the call mutex is initialised afresh).
    providerClient.referenceCount = 0;
    ASSERT_EQ(KSR_Init(&identityToken), 0);
    EXPECT_EQ(providerClient.referenceCount, 1);
    KSR_Shutdown();
    ExpectDown();
  }
}

TEST_F(Client, SecondFormPassesItsExtraValue) {
  ASSERT_EQ(KSR_Init2(&identityToken, 0xC0FFEEu), 0);
  const AuthenticationRecord auth = provider_standin_last_authentication();
  EXPECT_EQ(auth.second, 1);
  EXPECT_EQ(auth.extra, 0xC0FFEEu);
  EXPECT_EQ(auth.room, 8192u);
  EXPECT_GE(auth.usable, 8192u);
  EXPECT_EQ(providerClient.initialised, 1);
  KSR_Shutdown();
  ExpectDown();
}

TEST_F(Client, StubGetsTheSessionCounter) {
  ASSERT_EQ(KSR_Init(&identityToken), 0);
  const AuthenticationRecord auth = provider_standin_last_authentication();
  provider_standin_clear_calls();

  uint64_t context = 0;
  ASSERT_EQ(KSR_CreateContext(0, &context), 0);
  uint8_t buffer[16] = {};
  uint8_t* const bufferPointer = buffer;
  ASSERT_EQ(KSR_GetRandom(context, bufferPointer, sizeof(buffer)), 0);
  const std::vector<ProviderCall> calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), 2u);
  const ProviderCall& random = calls[1];
  EXPECT_STREQ(random.operation, "KSRX_GetRandom");
  EXPECT_EQ(random.clientHandle, providerClient.clientHandle);
  EXPECT_EQ(random.counter, auth.counterStart + 2u);
  EXPECT_EQ(random.recovered, reinterpret_cast<uintptr_t>(bufferPointer));
  const uint64_t mask = static_cast<uint64_t>(auth.counterStart + 2u) * 0x100000001ull;
  EXPECT_EQ(random.received, reinterpret_cast<uintptr_t>(bufferPointer) ^ mask);
  EXPECT_EQ(providerClient.session.callCounter, auth.counterStart + 2u);
  // The provider released the call mutex in this thread.
  ASSERT_EQ(OSA_MutexTryLock(&providerClient.callMutex), 0);
  EXPECT_EQ(OSA_MutexUnlock(&providerClient.callMutex), 0);

  EXPECT_EQ(KSR_DestroyContext(context), 0);
  KSR_Shutdown();
  ExpectDown();
}

// The stand-in provider refuses an answer buffer that holds less than the length passed in
// (as the client would get from an allocation short of the handshake's size), and writes every
// octet of a buffer that is large enough.
TEST(AnswerBuffer, StandInMeasuresIt) {
  provider_standin_reset_authentication();
  uint8_t challenge[16] = {1, 2, 3};
  std::unique_ptr<uint8_t, decltype(&std::free)> small(static_cast<uint8_t*>(std::malloc(4096)),
                                                       &std::free);
  ASSERT_NE(small, nullptr);
  uint64_t length = 8192;
  provider_standin_next_authentication(KSR_ERR_FAILURE, AnswerFault::None);
  EXPECT_EQ(KSRX_Authenticate(7, nullptr, 0x20000, challenge, small.get(), &length),
            KSR_ERR_BAD_ARGUMENTS);
  EXPECT_LT(provider_standin_last_authentication().usable, 8192u);
  EXPECT_EQ(length, 8192u);

  std::unique_ptr<uint8_t, decltype(&std::free)> whole(static_cast<uint8_t*>(std::malloc(8192)),
                                                       &std::free);
  ASSERT_NE(whole, nullptr);
  std::memset(whole.get(), 0, 8192);
  provider_standin_next_authentication(KSR_ERR_FAILURE, AnswerFault::None);
  EXPECT_EQ(KSRX_Authenticate(7, nullptr, 0x20000, challenge, whole.get(), &length),
            KSR_ERR_FAILURE);
  EXPECT_GE(provider_standin_last_authentication().usable, 8192u);
  EXPECT_NE(whole.get()[8191], 0);  // written up to the last octet of the length
}

TEST(ClientCodes, LocalFailuresMapToClientCodes) {
  const struct {
    int32_t local;
    int32_t client;
  } cases[] = {{-6, -1409}, {-5, -1422}, {-4, -1422},    {-3, -3},      {-2, -1499},
               {-1, -1497}, {0, 0},      {5, 5},         {-8, -8},      {-10, -10},
               {-11, -11},  {1, 1},      {-1431, -1431}, {-1498, -1498}};
  for (const auto& c : cases) EXPECT_EQ(KSR_MapError(c.local), c.client) << c.local;
}

}  // namespace
