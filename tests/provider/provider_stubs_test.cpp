// The provider call stubs against the stand-in provider: the call protocol of every stub
// (client handle first, the designated argument masked with the raised call counter, the call
// mutex released by the provider), the client-down refusal, the provider's -1496, the
// counter's wrap, the masking itself and the self-start of KSR_CreateContext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "osa/osa_runtime.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_standin.h"
#include "provider/provider_state.h"

namespace {

constexpr uint64_t kClient = 0x5A17C0DEull;
constexpr uint32_t kCounterStart = 0x1234ABCDu;

// What a table test passed to a stub, each argument as a zero-extended word.
struct Passed {
  int32_t answer;
  uint32_t count;
  uint64_t words[PROVIDER_MAX_ARGUMENTS];
};

// Returns a distinct value for argument index: different in both 32-bit halves from every
// other index, so that a mask or a swap in either half shows.
template <typename T>
T argumentValue(uint32_t index) {
  const uint64_t word = (0x0A0B0C0D00000000ull * (index + 1)) | (0x00102030u * (index + 1) + 8);
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(word));
  } else {
    return static_cast<T>(word);
  }
}

// Returns the bytes of a value as a zero-extended word.
template <typename T>
uint64_t wordOf(const T& value) {
  uint64_t word = 0;
  std::memcpy(&word, &value, sizeof(T));
  return word;
}

// Calls a stub with distinct values for each argument; returns them with the stub's answer.
template <typename... P, size_t... I>
Passed callWithDistinctArguments(int32_t (*stub)(P...), std::index_sequence<I...>) {
  Passed passed{};
  passed.count = sizeof...(P);
  std::tuple<P...> arguments{argumentValue<P>(I)...};
  uint32_t index = 0;
  std::apply([&](const P&... value) { ((passed.words[index++] = wordOf(value)), ...); },
             arguments);
  passed.answer = std::apply(stub, arguments);
  return passed;
}

// Returns the number of arguments of a stub.
template <typename... P>
constexpr size_t argumentCount(int32_t (*)(P...)) {
  return sizeof...(P);
}

// Calls one stub of the table.
template <auto Stub>
Passed callStub() {
  return callWithDistinctArguments(Stub, std::make_index_sequence<argumentCount(Stub)>{});
}

// One stub: its name, the provider operation it must reach, its masked argument's position.
struct StubRow {
  const char* stub;
  const char* operation;
  uint32_t masked;
  Passed (*call)();
};

#define STUB_ROW(op, family, masked) {"KSR_" #op, #family "_" #op, masked, &callStub<&KSR_##op>}

const StubRow kStubs[] = {
    STUB_ROW(LoadPFXCertificateWithPassword, KSRX, 5),
    STUB_ROW(LoadPFXPrivateKeyWithPassword, KSRX, 5),
    STUB_ROW(PKCS1_PublicEncrypt, SSLX, 2),
    STUB_ROW(PKCS1_PrivateDecrypt, SSLX, 1),
    STUB_ROW(GetHandshakeHashes, SSLX, 1),
    STUB_ROW(GenerateSessionID, SSLX, 2),
    STUB_ROW(GenerateServerNonce, SSLX, 2),
    STUB_ROW(GenerateClientNonce, SSLX, 2),
    STUB_ROW(DestroySSLKeys, SSLX, 1),
    STUB_ROW(ComputeKeys, SSLX, 1),
    STUB_ROW(CalcMAC, SSLX, 1),
    STUB_ROW(GetLocalCertificate, KSRX, 3),
    STUB_ROW(GetCertificate, KSRX, 3),
    STUB_ROW(LoadUnverifiedCertificate, KSRX, 7),
    STUB_ROW(LoadSelfSignedCertificate, KSRX, 7),
    STUB_ROW(LoadCertificate, KSRX, 8),
    STUB_ROW(GenerateCertificateFromNSRequest, KSRX, 8),
    STUB_ROW(GenerateCertificateFromRequest, KSRX, 8),
    STUB_ROW(GenerateCertificate, KSRX, 8),
    STUB_ROW(LoadRosterySessionKey, KSRX, 3),
    STUB_ROW(UnwrapSessionKey, KSRX, 4),
    STUB_ROW(UnwrapKey, KSRX, 5),
    STUB_ROW(UnwrapKeyWithInfo, KSRX, 5),
    STUB_ROW(WrapKey, KSRX, 7),
    STUB_ROW(KeyExchangePhase2, KSRX, 9),
    STUB_ROW(KeyExchangePhase1, KSRX, 4),
    STUB_ROW(GenerateKeyExchangeParameters, KSRX, 6),
    STUB_ROW(GenerateKeyPair, KSRX, 6),
    STUB_ROW(GenerateKey, KSRX, 6),
    STUB_ROW(pbeVerify, KSRX, 6),
    STUB_ROW(pbeSign, KSRX, 6),
    STUB_ROW(pbeUnshroudPrivateKey, KSRX, 8),
    STUB_ROW(pbeShroudPrivateKey, KSRX, 5),
    STUB_ROW(pbeDecrypt, KSRX, 6),
    STUB_ROW(pbeEncrypt, KSRX, 6),
    STUB_ROW(PacketReSign, KSRX, 5),
    STUB_ROW(PacketReplySign, KSRX, 5),
    STUB_ROW(PacketSign, KSRX, 5),
    STUB_ROW(PacketSignInit, KSRX, 2),
    STUB_ROW(VerifyRecoverRestart, KSRX, 1),
    STUB_ROW(VerifyRecover, KSRX, 4),
    STUB_ROW(VerifyRecoverInit, KSRX, 2),
    STUB_ROW(VerifyRestart, KSRX, 1),
    STUB_ROW(VerifyFinal, KSRX, 2),
    STUB_ROW(VerifyUpdate, KSRX, 2),
    STUB_ROW(Verify, KSRX, 4),
    STUB_ROW(VerifyInit, KSRX, 2),
    STUB_ROW(SignRecoverRestart, KSRX, 1),
    STUB_ROW(SignRecover, KSRX, 4),
    STUB_ROW(SignRecoverInit, KSRX, 2),
    STUB_ROW(SignRestart, KSRX, 1),
    STUB_ROW(SignFinal, KSRX, 2),
    STUB_ROW(SignUpdate, KSRX, 2),
    STUB_ROW(Sign, KSRX, 4),
    STUB_ROW(SignInit, KSRX, 2),
    STUB_ROW(DigestRestart, KSRX, 1),
    STUB_ROW(DigestFinal, KSRX, 2),
    STUB_ROW(DigestUpdate, KSRX, 2),
    STUB_ROW(Digest, KSRX, 4),
    STUB_ROW(DigestInit, KSRX, 2),
    STUB_ROW(DeObfuscate, KSRX, 5),
    STUB_ROW(Obfuscate, KSRX, 5),
    STUB_ROW(DecryptUpdate, KSRX, 4),
    STUB_ROW(DecryptRestart, KSRX, 1),
    STUB_ROW(DecryptFinal, KSRX, 2),
    STUB_ROW(Decrypt, KSRX, 4),
    STUB_ROW(DataDecryptInit, KSRX, 2),
    STUB_ROW(EncryptUpdate, KSRX, 4),
    STUB_ROW(EncryptRestart, KSRX, 1),
    STUB_ROW(EncryptFinal, KSRX, 2),
    STUB_ROW(Encrypt, KSRX, 4),
    STUB_ROW(ExtractKey, KSRX, 3),
    STUB_ROW(InjectKey, KSRX, 2),
    STUB_ROW(DataEncryptInit, KSRX, 2),
    STUB_ROW(GetMoreAlgorithmInfo, KSRX, 2),
    STUB_ROW(GetAlgorithmList, KSRX, 1),
    STUB_ROW(GetAlgorithmInfo, KSRX, 2),
    STUB_ROW(SetAttributeValue, KSRX, 3),
    STUB_ROW(SetNewIV, KSRX, 2),
    STUB_ROW(GetAttributeValue, KSRX, 3),
    STUB_ROW(FindObjectsInit, KSRX, 2),
    STUB_ROW(FindObjects, KSRX, 2),
    STUB_ROW(DestroyObject, KSRX, 1),
    STUB_ROW(DestroyContext, KSRX, 1),
    STUB_ROW(CreateContext, KSRX, 2),
    STUB_ROW(GetRandom, KSRX, 2),
    STUB_ROW(GetPolicyInfo, KSRX, 3),
    STUB_ROW(GetPartitionKey, KSRX, 5),
    STUB_ROW(GetKMStrength, KSRX, 1),
    STUB_ROW(GetInfo, KSRX, 1),
    STUB_ROW(SetGlobalInfo, KSRX, 1),
};

#undef STUB_ROW

// Returns the mask of counter over width bytes as the provider must remove it.
uint64_t maskOf(uint32_t counter, uint32_t width) {
  return width == 8 ? (uint64_t{counter} << 32) | counter : uint64_t{counter};
}

// Returns whether the call mutex is free (it can be taken and is then given back).
bool callMutexFree() {
  if (OSA_MutexTryLock(&providerClient.callMutex) != 0) return false;
  return OSA_MutexUnlock(&providerClient.callMutex) == 0;
}

// A client that is up, set up directly (no handshake) and known to the stand-in provider.
class StubCalls : public testing::Test {
 protected:
  void SetUp() override { startClient(kCounterStart); }

  void TearDown() override {
    EXPECT_TRUE(callMutexFree());
    OSA_MutexDestroy(&providerClient.callMutex);
    providerClient.clientHandle = 0;
    providerClient.initialised = 0;
    providerClient.referenceCount = 0;
    providerClient.selfStartIdentity = 0;
    provider_standin_reset();
  }

  // Puts the client up with the counter at start, on both sides.
  static void startClient(uint32_t start) {
    provider_standin_reset();
    providerClient.clientHandle = kClient;
    providerClient.initialised = 1;
    providerClient.referenceCount = 1;
    ASSERT_EQ(OSA_MutexInit(&providerClient.callMutex), 0);
    providerClient.session.callCounter = start;
    provider_standin_register_client(kClient, &providerClient.callMutex, start);
  }
};

class Each : public StubCalls, public testing::WithParamInterface<StubRow> {};

// Each stub reaches its own operation with the client handle first, its designated argument
// masked with the raised counter (both halves, or 4 bytes for the 32-bit one), every other
// argument unchanged and the mutex held until the provider releases it; the provider's answer
// comes back unchanged.
TEST_P(Each, MasksOneArgument) {
  const StubRow& row = GetParam();
  const int32_t answer = -1401 - static_cast<int32_t>(row.masked);  // not -1496
  provider_standin_answer_next(answer);

  const Passed passed = row.call();

  EXPECT_EQ(passed.answer, answer);
  const uint32_t counter = kCounterStart + 1;
  EXPECT_EQ(providerClient.session.callCounter, counter);
  const auto calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), 1u);
  const ProviderCall& call = calls[0];
  EXPECT_STREQ(call.operation, row.operation);
  EXPECT_EQ(call.clientHandle, kClient);
  EXPECT_EQ(call.counter, counter);
  EXPECT_EQ(call.designated, row.masked) << "the stand-in unmasks another argument";
  ASSERT_EQ(call.argumentCount, passed.count);
  const bool narrow = std::string(row.stub) == "KSR_SetGlobalInfo";
  EXPECT_EQ(call.width, narrow ? 4u : 8u);
  for (uint32_t i = 0; i < passed.count; ++i) {
    const uint64_t expected =
        i + 1 == row.masked ? passed.words[i] ^ maskOf(counter, narrow ? 4 : 8) : passed.words[i];
    EXPECT_EQ(call.arguments[i], expected) << "argument " << i + 1;
  }
  EXPECT_EQ(call.recovered, passed.words[row.masked - 1]);
  EXPECT_EQ(call.unlockResult, 0) << "the stub did not hold the call mutex";
}

// With the client down every stub answers -1496 at once: no lock, no mask, no provider call.
TEST_P(Each, RefusesWhileDown) {
  const StubRow& row = GetParam();
  providerClient.initialised = 0;
  // Held by this thread: a stub that locked (error-checking: EDEADLK) or unlocked it would
  // go on to the provider or leave it released.
  ASSERT_EQ(OSA_MutexLock(&providerClient.callMutex), 0);

  const Passed passed = row.call();

  EXPECT_EQ(passed.answer, KSR_ERR_CLIENT_DOWN);
  EXPECT_EQ(OSA_MutexUnlock(&providerClient.callMutex), 0) << "the stub released the mutex";
  EXPECT_TRUE(provider_standin_calls().empty());
  EXPECT_EQ(providerClient.session.callCounter, kCounterStart);
  uint32_t providerCounter = 0;
  ASSERT_TRUE(provider_standin_client_counter(kClient, &providerCounter));
  EXPECT_EQ(providerCounter, kCounterStart);
}

INSTANTIATE_TEST_SUITE_P(Stubs, Each, testing::ValuesIn(kStubs),
                         [](const testing::TestParamInfo<StubRow>& info) {
                           return std::string(info.param.stub);
                         });

// Every stub of the table is a distinct operation and the table has no gaps.
TEST(StubTable, NamesEveryOperationOnce) {
  std::vector<std::string> names;
  for (const StubRow& row : kStubs) names.emplace_back(row.operation);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("SSLX_", 0) == 0; }),
            9);
}

// The real operations behind a proof exchange's opening: a context, 16 random bytes into the
// caller's buffer (its pointer masked in transit), the context released again.
TEST_F(StubCalls, ContextAndRandomBytes) {
  uint64_t context = 0;
  ASSERT_EQ(KSR_CreateContext(0, &context), 0);
  EXPECT_NE(context, 0u);

  uint8_t nonce[16] = {};
  uint8_t* buffer = nonce;
  ASSERT_EQ(KSR_GetRandom(context, buffer, sizeof nonce), 0);
  EXPECT_EQ(buffer, nonce);
  const uint8_t zero[16] = {};
  EXPECT_NE(std::memcmp(nonce, zero, sizeof nonce), 0);

  const auto calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), 2u);
  const uint32_t counter = kCounterStart + 2;
  EXPECT_EQ(calls[1].received, wordOf(buffer) ^ ((uint64_t{counter} << 32) | counter));
  EXPECT_EQ(calls[1].recovered, wordOf(buffer));

  const uint64_t object = provider_standin_new_object(kClient, context);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(KSR_DestroyObject(context, object), 0);
  EXPECT_EQ(KSR_DestroyObject(context, object), PROVIDER_ERR_BAD_HANDLE);
  EXPECT_EQ(KSR_DestroyContext(context), 0);
  EXPECT_EQ(KSR_DestroyContext(context), PROVIDER_ERR_BAD_HANDLE);
  EXPECT_EQ(KSR_GetRandom(context, buffer, sizeof nonce), PROVIDER_ERR_BAD_HANDLE);
  EXPECT_EQ(provider_standin_context_count(), 0u);
  EXPECT_EQ(provider_standin_object_count(), 0u);
  EXPECT_EQ(providerClient.session.callCounter, kCounterStart + 7);
}

// A provider that no longer knows the client answers -1496 and keeps the mutex: the stub
// releases it; the counter has moved. Any other answer is the provider's to release.
TEST_F(StubCalls, ReleasesTheMutexOnClientDown) {
  const struct {
    int32_t answer;
    bool providerReleases;
  } cases[] = {{KSR_ERR_CLIENT_DOWN, false}, {0, true}, {KSR_ERR_FAILURE, true}, {1, true}};
  uint32_t counter = kCounterStart;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    provider_standin_clear_calls();
    provider_standin_answer_next(c.answer);
    uint8_t buffer[4];
    EXPECT_EQ(KSR_GetRandom(1, buffer, sizeof buffer), c.answer);
    EXPECT_EQ(providerClient.session.callCounter, ++counter);
    const auto calls = provider_standin_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].unlockResult, 0);
    EXPECT_TRUE(callMutexFree());
  }
}

// For every answer but -1496 the mutex is the provider's to release: a provider that keeps
// it finds it still held by the calling thread after the stub returns.
TEST_F(StubCalls, LeavesTheMutexToTheProvider) {
  for (const int32_t answer : {0, KSR_ERR_FAILURE, KSR_ERR_NOT_GENUINE, 1}) {
    SCOPED_TRACE(answer);
    provider_standin_answer_next_keeping_mutex(answer);
    EXPECT_EQ(KSR_SignUpdate(1, nullptr, nullptr), answer);
    EXPECT_EQ(OSA_MutexUnlock(&providerClient.callMutex), 0) << "the stub released the mutex";
  }
  provider_standin_answer_next_keeping_mutex(KSR_ERR_CLIENT_DOWN);
  EXPECT_EQ(KSR_SignUpdate(1, nullptr, nullptr), KSR_ERR_CLIENT_DOWN);
  EXPECT_TRUE(callMutexFree()) << "the stub kept the mutex";
}

// An unknown client handle gets -1496 from the provider itself, which then has no mutex to
// release: the stub releases it.
TEST_F(StubCalls, UnknownClientIsAnsweredClientDown) {
  ASSERT_TRUE(provider_standin_forget_client(kClient));
  uint64_t context = 0;
  EXPECT_EQ(KSR_CreateContext(0, &context), KSR_ERR_CLIENT_DOWN);
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(providerClient.session.callCounter, kCounterStart + 1);
  EXPECT_TRUE(provider_standin_calls().empty());
}

// A counter at 0xFFFFFFFF wraps to 0, and that call's mask is all zero bytes.
TEST_F(StubCalls, CounterWrapsToZeroWithAnEmptyMask) {
  OSA_MutexDestroy(&providerClient.callMutex);
  startClient(0xFFFFFFFFu);
  uint64_t context = 0;
  ASSERT_EQ(KSR_CreateContext(0, &context), 0);
  EXPECT_EQ(providerClient.session.callCounter, 0u);
  const auto calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].counter, 0u);
  EXPECT_EQ(calls[0].received, wordOf(&context));
  EXPECT_NE(context, 0u);
}

// KSR_CreateContext passes its flags unchanged; without bit 0 it starts nothing.
TEST_F(StubCalls, CreateContextPassesItsFlagsUnchanged) {
  uint64_t context = 0;
  ASSERT_EQ(KSR_CreateContext(0xFFFFFFFEu, &context), 0);
  const auto calls = provider_standin_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments[0], 0xFFFFFFFEu);
  EXPECT_EQ(providerClient.referenceCount, 1);
  EXPECT_EQ(providerClient.selfStartIdentity, 0u);
}

// With bit 0 of its flags KSR_CreateContext starts the client itself with the self-start
// identity word, which then holds its own address; a client already up only counts one more
// start, and the flags still reach the provider with bit 0.
TEST_F(StubCalls, CreateContextBitZeroStartsClient) {
  uint64_t context = 0;
  ASSERT_EQ(KSR_CreateContext(1, &context), 0);
  EXPECT_EQ(providerClient.selfStartIdentity,
            reinterpret_cast<uintptr_t>(&providerClient.selfStartIdentity));
  EXPECT_EQ(providerClient.referenceCount, 2);
  const auto calls = provider_standin_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_STREQ(calls.back().operation, "KSRX_CreateContext");
  EXPECT_EQ(calls.back().arguments[0], 1u);
  EXPECT_NE(context, 0u);
}

// Masking: byte i takes byte i mod 4 of the raised counter (little-endian); nothing happens
// without a session, without bytes or with width 0.
TEST(SessionMask, XorsWithTheRaisedCounter) {
  const struct {
    uint32_t width;
    uint32_t result;
  } cases[] = {{8, 8}, {4, 4}, {6, 6}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    ProviderSession session{};
    session.callCounter = 0x44332210u;
    uint8_t bytes[8] = {0x00, 0xFF, 0x0F, 0xF0, 0x01, 0x02, 0x03, 0x04};
    const uint8_t original[8] = {0x00, 0xFF, 0x0F, 0xF0, 0x01, 0x02, 0x03, 0x04};
    const uint8_t counterBytes[4] = {0x11, 0x22, 0x33, 0x44};  // 0x44332211
    EXPECT_EQ(Session_MaskArgument(&session, bytes, c.width), c.result);
    EXPECT_EQ(session.callCounter, c.width == 0 ? 0x44332210u : 0x44332211u);
    for (uint32_t i = 0; i < 8; ++i) {
      const uint8_t expected = i < c.width ? original[i] ^ counterBytes[i % 4] : original[i];
      EXPECT_EQ(bytes[i], expected) << "byte " << i;
    }
  }
}

TEST(SessionMask, DoesNothingWithoutSessionOrBytes) {
  ProviderSession session{};
  session.callCounter = 7;
  uint8_t bytes[8] = {};
  EXPECT_EQ(Session_MaskArgument(nullptr, bytes, 8), 0u);
  EXPECT_EQ(Session_MaskArgument(&session, nullptr, 8), 0u);
  EXPECT_EQ(session.callCounter, 7u);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(bytes, zero, sizeof bytes), 0);
}

TEST(ProviderChecks, CheckNoFlagsAndFail) {
  const struct {
    int32_t flags;
    int32_t result;
  } cases[] = {{0, 0}, {1, KSR_ERR_BAD_ARGUMENTS}, {-1, KSR_ERR_BAD_ARGUMENTS},
               {INT32_MIN, KSR_ERR_BAD_ARGUMENTS}};
  for (const auto& c : cases) EXPECT_EQ(KSR_CheckNoFlags(c.flags), c.result) << c.flags;
  EXPECT_EQ(KSR_Fail(), -1400);
}

// The client state a module starts with: down, spin-lock word free.
TEST(ProviderState, StartsDownWithTheSpinLockFree) {
  EXPECT_EQ(providerClient.spinLock, 1);
  EXPECT_EQ(providerClient.initialised, 0);
  EXPECT_EQ(providerClient.clientHandle, 0u);
  EXPECT_EQ(providerClient.referenceCount, 0);
}

}  // namespace
