// The login proof exchange over the stand-in host's login channel and the stand-in provider:
// both sides against each other, and each side against a peer driven by hand with MAF_ calls
// (and, where it must prove itself, with the key routines on its own provider context).
#include "lsm/lsm_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"
#include "platform/provider_identifiers.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_client.h"
#include "provider/provider_standin.h"

namespace {

// The module identity a load hook passes to the provider client's start.
uintptr_t identityToken = reinterpret_cast<uintptr_t>(&identityToken);

// Bytes 4 to 15 of every methodTag: a protocol constant shared by every module.
constexpr uint8_t kTagConstant[12] = {'K', 'O', 'V', 'O', '-', 'P', 'R', 'O', 'O', 'F', 0x01, 0x00};

// A partition key other than the stand-in's own.
constexpr uint8_t kOtherPartitionKey[PROVIDER_PARTITION_KEY_LENGTH] = {
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
// The stand-in's own partition key bytes are not known to tests; a test that wants a partition
// key of another algorithm sets this one on both sides.
constexpr uint8_t kSharedPartitionKey[PROVIDER_PARTITION_KEY_LENGTH] = {
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
// A 13-byte object identifier under the provider's arc that names no partition-key algorithm.
constexpr uint8_t kUnknownAlgorithm[PEXA_OID_LENGTH] = {0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01,
                                                        0x83, 0xA8, 0x78, 0x05, 0x01, 0x09};

// The wrapping's code for a partition key of an unknown algorithm (E_SYSTEM_RESOURCES).
constexpr int32_t kUnknownPartitionAlgorithm = -1634;

// One received message.
struct Received {
  int32_t rc;
  std::vector<uint8_t> bytes;
};

// Reads one message of at most room bytes on handle.
Received readMessage(MethodHandle handle, uint64_t room) {
  std::vector<uint8_t> buffer(room == 0 ? 1 : room);
  uint64_t length = room;
  const int32_t rc = MAF_Read(handle, &length, buffer.data());
  buffer.resize(rc == 0 ? length : 0);
  return Received{rc, buffer};
}

// Returns the u32 (little-endian) at offset of bytes.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Returns the methodTag of a method id as the protocol defines it, built independently here.
std::vector<uint8_t> methodTag(uint32_t methodId) {
  std::vector<uint8_t> tag = {static_cast<uint8_t>(methodId), static_cast<uint8_t>(methodId >> 8),
                              static_cast<uint8_t>(methodId >> 16),
                              static_cast<uint8_t>(methodId >> 24)};
  tag.insert(tag.end(), kTagConstant, kTagConstant + sizeof kTagConstant);
  return tag;
}

// Returns a ‖ b ‖ c.
std::vector<uint8_t> join(const std::vector<uint8_t>& a, const uint8_t* b, const uint8_t* c) {
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b, b + PROOF_NONCE_LENGTH);
  all.insert(all.end(), c, c + PROOF_NONCE_LENGTH);
  return all;
}

// Returns the client's MAC input, methodTag ‖ server nonce ‖ client nonce.
std::vector<uint8_t> clientInput(uint32_t methodId, const uint8_t* serverNonce,
                                 const uint8_t* clientNonce) {
  return join(methodTag(methodId), serverNonce, clientNonce);
}

// Returns the server's MAC input, client nonce ‖ server nonce ‖ methodTag.
std::vector<uint8_t> serverInput(uint32_t methodId, const uint8_t* serverNonce,
                                 const uint8_t* clientNonce) {
  std::vector<uint8_t> all(clientNonce, clientNonce + PROOF_NONCE_LENGTH);
  all.insert(all.end(), serverNonce, serverNonce + PROOF_NONCE_LENGTH);
  const std::vector<uint8_t> tag = methodTag(methodId);
  all.insert(all.end(), tag.begin(), tag.end());
  return all;
}

// A hand-driven side's own provider context and MAC key.
struct HandKeys {
  uint64_t context = PROOF_NO_HANDLE;
  uint64_t key = PROOF_NO_HANDLE;
  // Releases the key and the context.
  ~HandKeys() {
    if (key != PROOF_NO_HANDLE) KSR_DestroyObject(context, key);
    if (context != PROOF_NO_HANDLE) KSR_DestroyContext(context);
  }
};

// Signs input with the hand side's key; returns the MAC (empty on failure).
std::vector<uint8_t> sign(const HandKeys& keys, const std::vector<uint8_t>& input) {
  uint8_t* mac = nullptr;
  uint32_t length = 0;
  if (vem_lsm__mac_sign(keys.context, keys.key, static_cast<uint32_t>(input.size()), input.data(),
                        &length, &mac) != 0) {
    return {};
  }
  std::vector<uint8_t> out(mac, mac + length);
  MAF_Free(mac);
  return out;
}

// Builds a genuine challenge on the hand side's own context and key.
ProofChallenge makeChallenge(HandKeys* keys) {
  ProofChallenge challenge = {};
  EXPECT_EQ(KSR_CreateContext(0, &keys->context), 0);
  EXPECT_EQ(KSR_GetRandom(keys->context, challenge.serverNonce, PROOF_NONCE_LENGTH), 0);
  EXPECT_EQ(vem_lsm__generate_mac_key(keys->context, &keys->key), 0);
  int32_t length = PROOF_WRAPPED_KEY_ROOM;
  EXPECT_EQ(vem_lsm__wrap_key(keys->context, keys->key, challenge.wrappedKey, &length), 0);
  challenge.wrappedKeyLength = static_cast<uint32_t>(length);
  return challenge;
}

// Returns the DDSTrace lines of the key routines (area 235) and forgets all lines.
std::vector<std::string> keyTraces() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kovo_directory_trace_count(); ++i) {
    if (kovo_directory_trace_area(i) == 235) {
      lines.emplace_back(kovo_directory_trace(i));
    }
  }
  kovo_directory_clear_traces();
  return lines;
}

// Every test: the provider client up (started once per process), a fresh host with one login,
// and nothing of the exchange left behind at the end.
class ProofExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KSR_Init(&identityToken), 0); }

  void SetUp() override {
    kovo_host::reset();
    kovo_directory_clear_traces();
    provider_standin_clear_calls();
    provider_standin_reset_partition_key();
    serverSession_ = kovo_host::session_create();
    clientSession_ = kovo_host::session_create();
    login_ = kovo_host::login_create(serverSession_, clientSession_);
    ASSERT_NE(login_, nullptr);
    kovo_host::login_set_timeout_ms(login_, 20000);
    contexts_ = provider_standin_context_count();
    objects_ = provider_standin_object_count();
    liveBlocks_ = kovo_host::alloc_stats().live;
  }

  void TearDown() override {
    kovo_host::login_destroy(login_);
    kovo_host::fail_allocation_after(-1);
    kovo_host::reset();
    provider_standin_reset_partition_key();
    EXPECT_EQ(provider_standin_context_count(), contexts_);
    EXPECT_EQ(provider_standin_object_count(), objects_);
    EXPECT_EQ(kovo_host::alloc_stats().live, liveBlocks_);
  }

  MethodHandle server() { return kovo_host::login_server(login_); }
  // Replaces the login by a fresh one between the cases of a test; returns whether it was made.
  bool FreshLogin() {
    kovo_host::login_destroy(login_);
    login_ = kovo_host::login_create(serverSession_, clientSession_);
    if (login_ != nullptr) kovo_host::login_set_timeout_ms(login_, 20000);
    return login_ != nullptr;
  }
  MethodHandle client() { return kovo_host::login_client(login_); }

  // Runs one real side in a thread while hand drives the other handle; returns the real
  // side's result.
  int32_t againstSide(bool realServer, uint32_t methodId,
                      const std::function<void(MethodHandle)>& hand) {
    int32_t result = 0;
    std::thread side([&] {
      result = realServer ? vem_lsm__server_proof_exchange(server(), methodId)
                          : vem_lsm__client_proof_exchange(client(), methodId);
    });
    MethodHandle own = realServer ? client() : server();
    EXPECT_EQ(MAF_Begin(own), 0);
    hand(own);
    side.join();
    return result;
  }
  // The real server against a hand-driven client.
  int32_t againstServer(uint32_t methodId, const std::function<void(MethodHandle)>& hand) {
    return againstSide(true, methodId, hand);
  }
  // The real client against a hand-driven server.
  int32_t againstClient(uint32_t methodId, const std::function<void(MethodHandle)>& hand) {
    return againstSide(false, methodId, hand);
  }

  // Expects that the peer of handle ended with verdict and sent nothing more.
  static void ExpectPeerEndedSilently(MethodHandle handle) {
    const Received next = readMessage(handle, 2048);
    EXPECT_NE(next.rc, 0) << "the peer sent a message of " << next.bytes.size() << " bytes";
    (void)MAF_End(handle, 0, nullptr, 0);
  }

  // Expects a 4-byte status message with code on handle.
  static void ExpectStatus(MethodHandle handle, uint64_t room, int32_t code) {
    const Received status = readMessage(handle, room);
    ASSERT_EQ(status.rc, 0);
    ASSERT_EQ(status.bytes.size(), PROOF_STATUS_LENGTH);
    EXPECT_EQ(static_cast<int32_t>(wordAt(status.bytes, 0)), code);
  }

  uint32_t serverSession_ = 0;
  uint32_t clientSession_ = 0;
  kovo_host::Login* login_ = nullptr;
  size_t contexts_ = 0;
  size_t objects_ = 0;
  uint64_t liveBlocks_ = 0;
};

// Both real sides with the given partition keys (null: the stand-in's own) in threads or
// processes; returns what the host saw.
kovo_host::LoginOutcome runBoth(uint32_t serverSession, uint32_t clientSession, uint32_t methodId,
                                const uint8_t* serverAlgorithm, const uint8_t* serverKey,
                                const uint8_t* clientAlgorithm, const uint8_t* clientKey,
                                kovo_host::LoginMode mode) {
  auto side = [methodId](const uint8_t* algorithm, const uint8_t* key, bool isServer) {
    return [=](MethodHandle handle) {
      if (key != nullptr) provider_standin_set_partition_key(key, algorithm, PEXA_OID_LENGTH);
      const int32_t rc = isServer ? vem_lsm__server_proof_exchange(handle, methodId)
                                  : vem_lsm__client_proof_exchange(handle, methodId);
      provider_standin_reset_partition_key();
      return rc;
    };
  };
  return kovo_host::login_run(serverSession, clientSession,
                              side(serverAlgorithm, serverKey, true),
                              side(clientAlgorithm, clientKey, false), mode);
}

TEST_F(ProofExchangeTest, BothSidesProveTheSamePartitionKeyForEachMethod) {
  for (uint32_t methodId : {METHOD_KERBEROS, METHOD_IPC_EXTERNAL}) {
    for (kovo_host::LoginMode mode : {kovo_host::LoginMode::Threads,
                                      kovo_host::LoginMode::Processes}) {
      SCOPED_TRACE(testing::Message() << std::hex << methodId << " mode "
                                      << static_cast<int>(mode));
      kovo_directory_clear_traces();
      const kovo_host::LoginOutcome out = runBoth(serverSession_, clientSession_, methodId,
                                                  nullptr, nullptr, nullptr, nullptr, mode);
      EXPECT_TRUE(out.success);
      EXPECT_EQ(out.serverResult, 0);
      EXPECT_EQ(out.clientResult, 0);
      EXPECT_TRUE(out.serverEnded);
      EXPECT_TRUE(out.clientEnded);
      EXPECT_EQ(out.serverVerdict, 0u);
      EXPECT_EQ(out.clientVerdict, 0u);
      EXPECT_EQ(out.clientLiveBlocks, 0);
      if (mode == kovo_host::LoginMode::Threads) {
        // Each side destroys its MAC key, then its context, and both succeed.
        std::vector<uint64_t> keyDestroyed;  // contexts whose MAC key went
        size_t contextsDestroyed = 0;
        for (const ProviderCall& call : provider_standin_calls()) {
          const std::string operation = call.operation;
          if (operation == "KSRX_DestroyObject") {
            EXPECT_EQ(call.answer, 0);
            keyDestroyed.push_back(call.recovered);
          } else if (operation == "KSRX_DestroyContext") {
            EXPECT_EQ(call.answer, 0);
            EXPECT_EQ(std::count(keyDestroyed.begin(), keyDestroyed.end(), call.recovered), 1);
            ++contextsDestroyed;
          }
        }
        EXPECT_EQ(keyDestroyed.size(), 2u);
        EXPECT_EQ(contextsDestroyed, 2u);
      }
      provider_standin_clear_calls();
      const std::vector<std::string> traces = keyTraces();
      ASSERT_EQ(traces.size(), 2u);
      EXPECT_EQ(traces[0], "vem_lsm__wrap_key_common BEGIN");
      EXPECT_EQ(traces[1], "vem_lsm__wrap_key_common - PEXA_OID_BRT_AES256CBCPad");
    }
  }
}

// Partition-key algorithms: each known one wraps with its own wrapping algorithm (the
// stand-in refuses any other pairing) and is traced; any other ends the login with -1634.
TEST_F(ProofExchangeTest, PartitionKeyAlgorithmChoosesTheWrappingOrEndsTheLogin) {
  struct Case {
    const uint8_t* algorithm;
    const char* trace;
    int32_t verdict;
  };
  const Case cases[] = {
      {PEXA_OID_DES_CBC_PAD_IV8, "vem_lsm__wrap_key_common - PEXA_OID_DES_CBC_PAD_IV8", 0},
      {PEXA_OID_DES_EDE3_CBC_IV8, "vem_lsm__wrap_key_common - PEXA_OID_DES_EDE3_CBC_IV8", 0},
      {PEXA_OID_BRT_AES256CBCPad, "vem_lsm__wrap_key_common - PEXA_OID_BRT_AES256CBCPad", 0},
      {kUnknownAlgorithm, "ERROR : vem_lsm__wrap_key_common - E_SYSTEM_RESOURCES",
       kUnknownPartitionAlgorithm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    kovo_directory_clear_traces();
    const kovo_host::LoginOutcome out =
        runBoth(serverSession_, clientSession_, METHOD_KERBEROS, c.algorithm, kSharedPartitionKey,
                c.algorithm, kSharedPartitionKey, kovo_host::LoginMode::Threads);
    EXPECT_EQ(out.serverResult, 0);
    EXPECT_EQ(out.clientResult, c.verdict);
    EXPECT_EQ(static_cast<int32_t>(out.serverVerdict), c.verdict);
    EXPECT_EQ(static_cast<int32_t>(out.clientVerdict), c.verdict);
    const std::vector<std::string> traces = keyTraces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], "vem_lsm__wrap_key_common BEGIN");
    EXPECT_EQ(traces[1], c.trace);
  }
}

// A client whose provider holds another partition key (other bytes, or the same bytes of
// another algorithm) cannot unwrap, and says so in place of its response.
TEST_F(ProofExchangeTest, ClientWithAnotherPartitionKeyFailsToUnwrap) {
  struct Case {
    const char* name;
    const uint8_t* clientAlgorithm;
    const uint8_t* clientKey;
  };
  const Case cases[] = {
      {"other key bytes", PEXA_OID_BRT_AES256CBCPad, kOtherPartitionKey},
      {"other algorithm", PEXA_OID_DES_EDE3_CBC_IV8, kSharedPartitionKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kovo_host::LoginOutcome out = runBoth(
        serverSession_, clientSession_, METHOD_IPC_EXTERNAL, PEXA_OID_BRT_AES256CBCPad,
        kSharedPartitionKey, c.clientAlgorithm, c.clientKey, kovo_host::LoginMode::Threads);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.serverResult, 0);
    EXPECT_EQ(out.clientResult, PROVIDER_ERR_UNWRAP);
    EXPECT_EQ(static_cast<int32_t>(out.clientVerdict), PROVIDER_ERR_UNWRAP);
    EXPECT_EQ(static_cast<int32_t>(out.serverVerdict), PROVIDER_ERR_UNWRAP);
  }
}

TEST_F(ProofExchangeTest, MafBeginFailureReturnsAtOnceWithoutProviderOrEnd) {
  for (bool isServer : {true, false}) {
    SCOPED_TRACE(isServer ? "server" : "client");
    kovo_host::fail_next(kovo_host::Op::Begin, KOVO_ERR_FAILURE);
    provider_standin_clear_calls();
    const int32_t rc = isServer ? vem_lsm__server_proof_exchange(server(), METHOD_KERBEROS)
                                : vem_lsm__client_proof_exchange(client(), METHOD_KERBEROS);
    EXPECT_EQ(rc, KOVO_ERR_FAILURE);
    EXPECT_EQ(kovo_host::call_count(kovo_host::Op::End), 0u);
    EXPECT_EQ(kovo_host::call_count(kovo_host::Op::Write), 0u);
    EXPECT_TRUE(provider_standin_calls().empty());
  }
}

TEST_F(ProofExchangeTest, ServerWithProviderDownSendsItsStatusInPlaceOfTheChallenge) {
  KSR_ForceShutdown();
  const int32_t result = againstServer(METHOD_KERBEROS, [](MethodHandle hand) {
    ExpectStatus(hand, sizeof(ProofChallenge), KSR_ERR_CLIENT_DOWN);
    ExpectPeerEndedSilently(hand);
  });
  ASSERT_EQ(KSR_Init(&identityToken), 0);
  EXPECT_EQ(result, 0);
  const kovo_host::LoginOutcome out = kovo_host::login_judge(login_);
  EXPECT_EQ(static_cast<int32_t>(out.serverVerdict), KSR_ERR_CLIENT_DOWN);
}

// A failing provider call on either side before its next message ends that side with the
// provider's code, sent as a status in place of the message; the peer reads the status as its
// verdict. The hand side arms the fault only once its own provider calls are done.
TEST_F(ProofExchangeTest, ProviderFailuresAreSentAsAStatusInPlaceOfTheNextMessage) {
  enum class Fault { Context, Random, GenerateKey, Sign };
  struct Case {
    const char* name;
    bool realServer;
    Fault fault;
  };
  const Case cases[] = {
      {"server context", true, Fault::Context},
      {"server nonce", true, Fault::Random},
      {"server MAC key", true, Fault::GenerateKey},
      {"server signature", true, Fault::Sign},
      {"client context", false, Fault::Context},
      {"client nonce", false, Fault::Random},
      {"client signature", false, Fault::Sign},
  };
  constexpr int32_t kCode = -1415;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshLogin());
    auto arm = [&c] {
      switch (c.fault) {
        case Fault::Context:
          provider_standin_answer_next(kCode);
          break;
        case Fault::Random:
          provider_standin_fail_operation("KSRX_GetRandom", kCode);
          break;
        case Fault::GenerateKey:
          provider_standin_fail_operation("KSRX_GenerateKey", kCode);
          break;
        case Fault::Sign:
          provider_standin_fail_operation("KSRX_Sign", kCode);
          break;
      }
    };
    int32_t result = 0;
    if (c.realServer) {
      if (c.fault != Fault::Sign) arm();
      result = againstServer(METHOD_KERBEROS, [&](MethodHandle hand) {
        if (c.fault != Fault::Sign) {
          ExpectStatus(hand, sizeof(ProofChallenge), kCode);
          ExpectPeerEndedSilently(hand);
          return;
        }
        // A genuine client, then the server's signature fails in place of its reply.
        ProofChallenge challenge = {};
        uint64_t length = sizeof challenge;
        ASSERT_EQ(MAF_Read(hand, &length, &challenge), 0);
        HandKeys keys;
        ASSERT_EQ(KSR_CreateContext(0, &keys.context), 0);
        ASSERT_EQ(vem_lsm__unwrap_key(keys.context, challenge.wrappedKey,
                                      challenge.wrappedKeyLength, &keys.key),
                  0);
        ProofResponse response = {};
        ASSERT_EQ(KSR_GetRandom(keys.context, response.clientNonce, PROOF_NONCE_LENGTH), 0);
        const std::vector<uint8_t> mac =
            sign(keys, clientInput(METHOD_KERBEROS, challenge.serverNonce, response.clientNonce));
        response.macLength = static_cast<uint32_t>(mac.size());
        ASSERT_EQ(MAF_Write(hand, sizeof response, &response), 0);
        arm();
        ASSERT_EQ(MAF_Write(hand, mac.size(), mac.data()), 0);
        ExpectStatus(hand, sizeof(ProofReply), kCode);
        ExpectPeerEndedSilently(hand);
      });
      EXPECT_EQ(result, 0);
      EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).serverVerdict), kCode);
    } else {
      result = againstClient(METHOD_KERBEROS, [&](MethodHandle hand) {
        HandKeys keys;
        const ProofChallenge challenge = makeChallenge(&keys);
        arm();
        ASSERT_EQ(MAF_Write(hand, sizeof challenge, &challenge), 0);
        ExpectStatus(hand, sizeof(ProofResponse), kCode);
        ExpectPeerEndedSilently(hand);
      });
      EXPECT_EQ(result, kCode);
      EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).clientVerdict), kCode);
    }
    provider_standin_fail_operation(nullptr, 0);
  }
}

// Whatever the client receives in place of a whole challenge ends it without a reply.
TEST_F(ProofExchangeTest, ClientEndsSilentlyOnAStatusOrShortChallenge) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    int32_t verdict;
  };
  std::vector<uint8_t> status(4);
  const int32_t down = KSR_ERR_CLIENT_DOWN;
  std::memcpy(status.data(), &down, sizeof down);
  const Case cases[] = {
      {"status -1496", status, KSR_ERR_CLIENT_DOWN},
      {"3 bytes", std::vector<uint8_t>(3, 0), KOVO_ERR_BAD_LENGTH},
      {"1047 bytes with status 0", std::vector<uint8_t>(1047, 0), KOVO_ERR_BAD_LENGTH},
      {"0 bytes", std::vector<uint8_t>(), KOVO_ERR_BAD_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshLogin());
    provider_standin_clear_calls();
    const int32_t result = againstClient(METHOD_KERBEROS, [&](MethodHandle hand) {
      ASSERT_EQ(MAF_Write(hand, c.message.size(), c.message.data()), 0);
      ExpectPeerEndedSilently(hand);
    });
    EXPECT_EQ(result, c.verdict);
    EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).clientVerdict), c.verdict);
    EXPECT_TRUE(provider_standin_calls().empty());  // nothing reached the provider
  }
}

// A wrapped-key length beyond the wrapped-key area is the client's own failure: it says so in
// place of its response, without handing the length to the provider.
TEST_F(ProofExchangeTest, ClientRefusesAWrappedKeyLengthBeyondTheArea) {
  const int32_t result = againstClient(METHOD_KERBEROS, [](MethodHandle hand) {
    ProofChallenge challenge = {};
    challenge.wrappedKeyLength = PROOF_WRAPPED_KEY_ROOM + 1;
    ASSERT_EQ(MAF_Write(hand, sizeof challenge, &challenge), 0);
    ExpectStatus(hand, sizeof(ProofResponse), KOVO_ERR_BAD_LENGTH);
    ExpectPeerEndedSilently(hand);
  });
  EXPECT_EQ(result, KOVO_ERR_BAD_LENGTH);
  for (const ProviderCall& call : provider_standin_calls()) {
    EXPECT_STRNE(call.operation, "KSRX_UnwrapKey");
  }
}

// The client's response: status 0, reserved bytes zero, its MAC over methodTag ‖ server nonce
// ‖ client nonce; its MAC sent back, or a MAC over the client's order, is not the server's.
TEST_F(ProofExchangeTest, ClientProvesItselfAndChecksTheServersBlockOrder) {
  enum class Reply { ClientMacReflected, MacOverClientOrder, MacOverServerOrder };
  struct Case {
    const char* name;
    uint32_t methodId;
    Reply reply;
    int32_t verdict;
  };
  const Case cases[] = {
      {"reflected", METHOD_KERBEROS, Reply::ClientMacReflected, PROVIDER_ERR_BAD_SIGNATURE},
      {"client order", METHOD_IPC_EXTERNAL, Reply::MacOverClientOrder, PROVIDER_ERR_BAD_SIGNATURE},
      {"server order 0x2B4", METHOD_KERBEROS, Reply::MacOverServerOrder, 0},
      {"server order 0x2B1", METHOD_IPC_EXTERNAL, Reply::MacOverServerOrder, 0},
  };
  std::vector<std::vector<uint8_t>> nonces;  // the client's, one per exchange
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshLogin());
    const int32_t result = againstClient(c.methodId, [&](MethodHandle hand) {
      HandKeys keys;
      const ProofChallenge challenge = makeChallenge(&keys);
      ProofResponse response = {};
      uint64_t length = sizeof response;
      ASSERT_EQ(MAF_WriteRead(hand, sizeof challenge, &challenge, &length, &response), 0);
      ASSERT_EQ(length, sizeof response);
      const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&response),
                                       reinterpret_cast<const uint8_t*>(&response) + length);
      EXPECT_EQ(wordAt(bytes, 0), 0u);
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 20),
                std::vector<uint8_t>(16, 0));
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36, bytes.begin() + 40),
                std::vector<uint8_t>(4, 0));
      ASSERT_EQ(response.macLength, VEM_LSM_MAC_LENGTH);
      nonces.emplace_back(response.clientNonce, response.clientNonce + PROOF_NONCE_LENGTH);

      const Received clientMac = readMessage(hand, response.macLength);
      ASSERT_EQ(clientMac.rc, 0);
      const std::vector<uint8_t> proven =
          clientInput(c.methodId, challenge.serverNonce, response.clientNonce);
      EXPECT_EQ(vem_lsm__mac_verify(keys.context, keys.key, 48, proven.data(),
                                    static_cast<uint32_t>(clientMac.bytes.size()),
                                    clientMac.bytes.data()),
                0);

      std::vector<uint8_t> mac = clientMac.bytes;
      if (c.reply == Reply::MacOverClientOrder) mac = sign(keys, proven);
      if (c.reply == Reply::MacOverServerOrder) {
        mac = sign(keys, serverInput(c.methodId, challenge.serverNonce, response.clientNonce));
      }
      const ProofReply reply = {0, static_cast<uint32_t>(mac.size())};
      ASSERT_EQ(MAF_Write(hand, sizeof reply, &reply), 0);
      ASSERT_EQ(MAF_Write(hand, mac.size(), mac.data()), 0);
      ExpectPeerEndedSilently(hand);  // a client never sends a status after its response
    });
    EXPECT_EQ(result, c.verdict);
    EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).clientVerdict), c.verdict);
  }
  // A fresh random client nonce for every exchange.
  std::sort(nonces.begin(), nonces.end());
  EXPECT_EQ(std::adjacent_find(nonces.begin(), nonces.end()), nonces.end());
  EXPECT_FALSE(std::binary_search(nonces.begin(), nonces.end(),
                                  std::vector<uint8_t>(PROOF_NONCE_LENGTH, 0)));
}

// The server checks the client's MAC over methodTag ‖ server nonce ‖ client nonce and answers
// with its own over client nonce ‖ server nonce ‖ methodTag; a MAC that does not verify gets
// the provider's code in place of the reply.
TEST_F(ProofExchangeTest, ServerVerifiesTheClientAndProvesItselfInReverseOrder) {
  struct Case {
    const char* name;
    bool signServerOrder;  // the hand client signs the server's input instead of its own
    int32_t verdict;
  };
  const Case cases[] = {
      {"genuine", false, 0},
      {"server's order", true, PROVIDER_ERR_BAD_SIGNATURE},
  };
  std::vector<std::vector<uint8_t>> nonces;  // the server's, one per exchange
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshLogin());
    const int32_t result = againstServer(METHOD_KERBEROS, [&](MethodHandle hand) {
      const Received challenge = readMessage(hand, sizeof(ProofChallenge));
      ASSERT_EQ(challenge.rc, 0);
      ASSERT_EQ(challenge.bytes.size(), sizeof(ProofChallenge));
      ProofChallenge parsed;
      std::memcpy(&parsed, challenge.bytes.data(), sizeof parsed);
      ASSERT_EQ(parsed.status, 0u);
      nonces.emplace_back(parsed.serverNonce, parsed.serverNonce + PROOF_NONCE_LENGTH);
      ASSERT_LE(parsed.wrappedKeyLength, PROOF_WRAPPED_KEY_ROOM);
      for (uint32_t i = parsed.wrappedKeyLength; i < PROOF_WRAPPED_KEY_ROOM; ++i) {
        ASSERT_EQ(parsed.wrappedKey[i], 0) << "at " << i;
      }
      HandKeys keys;
      ASSERT_EQ(KSR_CreateContext(0, &keys.context), 0);
      ASSERT_EQ(vem_lsm__unwrap_key(keys.context, parsed.wrappedKey, parsed.wrappedKeyLength,
                                    &keys.key),
                0);
      ProofResponse response = {};
      ASSERT_EQ(KSR_GetRandom(keys.context, response.clientNonce, PROOF_NONCE_LENGTH), 0);
      const std::vector<uint8_t> mine =
          clientInput(METHOD_KERBEROS, parsed.serverNonce, response.clientNonce);
      const std::vector<uint8_t> theirs =
          serverInput(METHOD_KERBEROS, parsed.serverNonce, response.clientNonce);
      const std::vector<uint8_t> mac = sign(keys, c.signServerOrder ? theirs : mine);
      response.macLength = static_cast<uint32_t>(mac.size());
      ASSERT_EQ(MAF_Write(hand, sizeof response, &response), 0);
      if (c.verdict != 0) {
        uint64_t length = sizeof(ProofReply);
        ProofReply reply = {};
        ASSERT_EQ(MAF_WriteRead(hand, mac.size(), mac.data(), &length, &reply), 0);
        ASSERT_EQ(length, PROOF_STATUS_LENGTH);
        EXPECT_EQ(static_cast<int32_t>(reply.status), c.verdict);
        ExpectPeerEndedSilently(hand);
        return;
      }
      ProofReply reply = {};
      uint64_t length = sizeof reply;
      ASSERT_EQ(MAF_WriteRead(hand, mac.size(), mac.data(), &length, &reply), 0);
      ASSERT_EQ(length, sizeof reply);
      EXPECT_EQ(reply.status, 0u);
      const Received serverMac = readMessage(hand, reply.macLength);
      ASSERT_EQ(serverMac.rc, 0);
      ASSERT_EQ(serverMac.bytes.size(), VEM_LSM_MAC_LENGTH);
      EXPECT_EQ(vem_lsm__mac_verify(keys.context, keys.key, 48, theirs.data(),
                                    VEM_LSM_MAC_LENGTH, serverMac.bytes.data()),
                0);
      EXPECT_NE(serverMac.bytes, mac);
      ExpectPeerEndedSilently(hand);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).serverVerdict), c.verdict);
  }
  // A fresh random server nonce for every exchange.
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]);
  for (const std::vector<uint8_t>& nonce : nonces) {
    EXPECT_NE(nonce, std::vector<uint8_t>(PROOF_NONCE_LENGTH, 0));
  }
}

// What the server receives in place of a whole response and client MAC: each ends it at once,
// with or without a status of its own.
TEST_F(ProofExchangeTest, ServerReceivingFailures) {
  enum class Fault { StatusResponse, ShortResponse, ShortMac, MacAllocationFails, Announced };
  struct Case {
    const char* name;
    Fault fault;
    uint32_t announced;  // the MAC length the response announces
    int32_t result;      // what the server returns
    int32_t verdict;     // what it gives MAF_End
    bool status;         // whether it sends its status
  };
  const Case cases[] = {
      {"status response", Fault::StatusResponse, 20, 0, -1409, false},
      {"43-byte response", Fault::ShortResponse, 20, KOVO_ERR_BAD_LENGTH, KOVO_ERR_BAD_LENGTH,
       false},
      {"19 of 20 MAC bytes", Fault::ShortMac, 20, KOVO_ERR_BAD_LENGTH, KOVO_ERR_BAD_LENGTH, false},
      {"no MAC buffer", Fault::MacAllocationFails, 20, 0, KOVO_ERR_NO_MEMORY, true},
      // The longest announcement taken: the MAC is read whole and fails to verify.
      {"1024-byte MAC", Fault::Announced, PROOF_MAC_ROOM, 0, PROVIDER_ERR_BAD_SIGNATURE, true},
      // The shortest announcement taken (80 bits): read whole, it fails to verify.
      {"10-byte MAC", Fault::Announced, 10, 0, PROVIDER_ERR_BAD_SIGNATURE, true},
      // Shorter and longer announcements are malformed: refused before anything is allocated
      // for them, and an empty MAC never reaches the provider's verification.
      {"9-byte MAC", Fault::Announced, 9, KOVO_ERR_BAD_LENGTH, KOVO_ERR_BAD_LENGTH, false},
      {"empty MAC", Fault::Announced, 0, KOVO_ERR_BAD_LENGTH, KOVO_ERR_BAD_LENGTH, false},
      {"1025-byte MAC", Fault::Announced, PROOF_MAC_ROOM + 1, KOVO_ERR_BAD_LENGTH,
       KOVO_ERR_BAD_LENGTH, false},
      {"4 GiB MAC", Fault::Announced, UINT32_MAX, KOVO_ERR_BAD_LENGTH, KOVO_ERR_BAD_LENGTH, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FreshLogin());
    const uint64_t allocations = kovo_host::alloc_stats().allocations;
    const int32_t result = againstServer(METHOD_KERBEROS, [&](MethodHandle hand) {
      const Received challenge = readMessage(hand, sizeof(ProofChallenge));
      ASSERT_EQ(challenge.bytes.size(), sizeof(ProofChallenge));
      ProofResponse response = {};
      response.macLength = c.announced;
      const std::vector<uint8_t> mac(VEM_LSM_MAC_LENGTH, 0x5C);
      switch (c.fault) {
        case Fault::Announced:
          ASSERT_EQ(MAF_Write(hand, sizeof response, &response), 0);
          if (c.announced <= PROOF_MAC_ROOM) {
            const std::vector<uint8_t> announcedMac(c.announced, 0x5C);
            ASSERT_EQ(MAF_Write(hand, announcedMac.size(), announcedMac.data()), 0);
          }
          break;
        case Fault::StatusResponse: {
          const int32_t code = -1409;
          ASSERT_EQ(MAF_Write(hand, sizeof code, &code), 0);
          break;
        }
        case Fault::ShortResponse:
          ASSERT_EQ(MAF_Write(hand, sizeof response - 1, &response), 0);
          break;
        case Fault::ShortMac:
          ASSERT_EQ(MAF_Write(hand, sizeof response, &response), 0);
          ASSERT_EQ(MAF_Write(hand, mac.size() - 1, mac.data()), 0);
          break;
        case Fault::MacAllocationFails:
          kovo_host::fail_allocation_after(0);
          ASSERT_EQ(MAF_Write(hand, sizeof response, &response), 0);
          ASSERT_EQ(MAF_Write(hand, mac.size(), mac.data()), 0);
          break;
      }
      if (c.status) ExpectStatus(hand, sizeof(ProofReply), c.verdict);
      ExpectPeerEndedSilently(hand);
    });
    kovo_host::fail_allocation_after(-1);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).serverVerdict), c.verdict);
    if (c.fault == Fault::Announced && c.result == KOVO_ERR_BAD_LENGTH) {
      EXPECT_EQ(kovo_host::alloc_stats().allocations, allocations);
    }
  }
}

// A ProofReply that announces a MAC shorter than 80 bits or longer than any MAC taken ends the
// client as a malformed message, without allocating for it and without a status.
TEST_F(ProofExchangeTest, ClientRefusesAServerMacAnnouncedOutsideTheBounds) {
  for (const uint32_t announced : {uint32_t{0}, uint32_t{9}, PROOF_MAC_ROOM + 1, UINT32_MAX}) {
    SCOPED_TRACE(announced);
    ASSERT_TRUE(FreshLogin());
    uint64_t allocations = 0;
    const int32_t result = againstClient(METHOD_KERBEROS, [&](MethodHandle hand) {
      HandKeys keys;
      const ProofChallenge challenge = makeChallenge(&keys);
      ProofResponse response = {};
      uint64_t length = sizeof response;
      ASSERT_EQ(MAF_WriteRead(hand, sizeof challenge, &challenge, &length, &response), 0);
      const Received clientMac = readMessage(hand, response.macLength);
      ASSERT_EQ(clientMac.rc, 0);
      allocations = kovo_host::alloc_stats().allocations;  // the client's own MAC is made
      const ProofReply reply = {0, announced};
      ASSERT_EQ(MAF_Write(hand, sizeof reply, &reply), 0);
      if (announced <= PROOF_MAC_ROOM) {  // a client that took the length finds a MAC there
        const std::vector<uint8_t> mac(announced, 0x5C);
        ASSERT_EQ(MAF_Write(hand, mac.size(), mac.data()), 0);
      }
      ExpectPeerEndedSilently(hand);
    });
    EXPECT_EQ(result, KOVO_ERR_BAD_LENGTH);
    EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).clientVerdict),
              KOVO_ERR_BAD_LENGTH);
    EXPECT_EQ(kovo_host::alloc_stats().allocations, allocations);
  }
}

TEST_F(ProofExchangeTest, ServerChannelFailureEndsWithoutAStatus) {
  kovo_host::fail_next(kovo_host::Op::WriteRead, KOVO_ERR_FAILURE);
  const int32_t result = vem_lsm__server_proof_exchange(server(), METHOD_KERBEROS);
  EXPECT_EQ(result, KOVO_ERR_FAILURE);
  EXPECT_EQ(kovo_host::call_count(kovo_host::Op::Write), 0u);
  EXPECT_EQ(static_cast<int32_t>(kovo_host::login_judge(login_).serverVerdict), KOVO_ERR_FAILURE);
}

// A failed channel call at any send or receive of either side ends that side at once with the
// channel's code as its verdict (never 0) and without a status; the peer, left waiting, learns
// only that the login ended (the host's -1647), or has already finished.
TEST_F(ProofExchangeTest, ChannelFailuresAtEverySendAndReceiveOfBothSides) {
  constexpr int32_t kChannelCode = -1681;
  struct Case {
    const char* name;
    bool serverFails;
    kovo_host::Op op;
    uint32_t nth;  // which call of op on the failing side's handle
    int32_t serverVerdict;
    int32_t clientVerdict;
  };
  using kovo_host::Op;
  const Case cases[] = {
      {"server sends the challenge", true, Op::WriteRead, 1, kChannelCode, KOVO_ERR_FAILURE},
      {"server reads the client MAC", true, Op::Read, 1, kChannelCode, KOVO_ERR_FAILURE},
      {"server sends the reply", true, Op::Write, 1, kChannelCode, KOVO_ERR_FAILURE},
      {"server sends its MAC", true, Op::Write, 2, kChannelCode, KOVO_ERR_FAILURE},
      {"client reads the challenge", false, Op::Read, 1, KOVO_ERR_FAILURE, kChannelCode},
      {"client sends the response", false, Op::Write, 1, KOVO_ERR_FAILURE, kChannelCode},
      {"client sends its MAC", false, Op::WriteRead, 1, KOVO_ERR_FAILURE, kChannelCode},
      {"client reads the server MAC", false, Op::Read, 2, 0, kChannelCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto side = [&c](bool isServer) {
      return [&c, isServer](MethodHandle handle) {
        if (isServer == c.serverFails) {
          kovo_host::channel_fail_call(handle, c.op, c.nth, kChannelCode);
        }
        return isServer ? vem_lsm__server_proof_exchange(handle, METHOD_KERBEROS)
                        : vem_lsm__client_proof_exchange(handle, METHOD_KERBEROS);
      };
    };
    const kovo_host::LoginOutcome out =
        kovo_host::login_run(serverSession_, clientSession_, side(true), side(false),
                             kovo_host::LoginMode::Threads);
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(out.serverEnded);
    EXPECT_TRUE(out.clientEnded);
    EXPECT_EQ(static_cast<int32_t>(out.serverVerdict), c.serverVerdict);
    EXPECT_EQ(static_cast<int32_t>(out.clientVerdict), c.clientVerdict);
    // The server returns its channel outcome, the client its verdict.
    EXPECT_EQ(out.serverResult, c.serverVerdict);
    EXPECT_EQ(out.clientResult, c.clientVerdict);
  }
}

TEST_F(ProofExchangeTest, MethodTagAndMacInputs) {
  uint8_t serverNonce[PROOF_NONCE_LENGTH];
  uint8_t clientNonce[PROOF_NONCE_LENGTH];
  for (uint32_t i = 0; i < PROOF_NONCE_LENGTH; ++i) {
    serverNonce[i] = static_cast<uint8_t>(0x10 + i);
    clientNonce[i] = static_cast<uint8_t>(0x80 + i);
  }
  struct Case {
    uint32_t methodId;
    uint8_t first[4];
  };
  for (const Case& c : {Case{METHOD_KERBEROS, {0xB4, 0x02, 0x00, 0x00}},
                        Case{METHOD_IPC_EXTERNAL, {0xB1, 0x02, 0x00, 0x00}}}) {
    uint8_t tag[PROOF_TAG_LENGTH];
    vem_lsm__proof_method_tag(c.methodId, tag);
    EXPECT_EQ(std::memcmp(tag, c.first, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(tag, tag + 16), methodTag(c.methodId));
    uint8_t input[PROOF_MAC_INPUT_LENGTH];
    vem_lsm__proof_client_input(c.methodId, serverNonce, clientNonce, input);
    EXPECT_EQ(std::vector<uint8_t>(input, input + 48),
              clientInput(c.methodId, serverNonce, clientNonce));
    vem_lsm__proof_server_input(c.methodId, serverNonce, clientNonce, input);
    EXPECT_EQ(std::vector<uint8_t>(input, input + 48),
              serverInput(c.methodId, serverNonce, clientNonce));
  }
}

// The DDSTrace lines of the key routines, on every path: wrapping traces its start, then the
// failing provider call with its code or the partition key's algorithm; unwrapping traces only
// a failed partition key.
TEST_F(ProofExchangeTest, KeyRoutineTraces) {
  enum class Fault { None, PartitionKey, AttributeValue, Random };
  struct Case {
    const char* name;
    bool unwrap;
    const uint8_t* algorithm;  // the partition key's, null: the stand-in's own
    Fault fault;
    int32_t rc;
    std::vector<std::string> traces;
  };
  const std::string begin = "vem_lsm__wrap_key_common BEGIN";
  const Case cases[] = {
      {"DES", false, PEXA_OID_DES_CBC_PAD_IV8, Fault::None, 0,
       {begin, "vem_lsm__wrap_key_common - PEXA_OID_DES_CBC_PAD_IV8"}},
      {"3DES", false, PEXA_OID_DES_EDE3_CBC_IV8, Fault::None, 0,
       {begin, "vem_lsm__wrap_key_common - PEXA_OID_DES_EDE3_CBC_IV8"}},
      {"AES", false, nullptr, Fault::None, 0,
       {begin, "vem_lsm__wrap_key_common - PEXA_OID_BRT_AES256CBCPad"}},
      {"unknown algorithm", false, kUnknownAlgorithm, Fault::None, kUnknownPartitionAlgorithm,
       {begin, "ERROR : vem_lsm__wrap_key_common - E_SYSTEM_RESOURCES"}},
      {"no partition key", false, nullptr, Fault::PartitionKey, -1411,
       {begin, "ERROR : vem_lsm__wrap_key_common - KSR_GetPartitionKey rc = -1411"}},
      {"no algorithm attribute", false, nullptr, Fault::AttributeValue, -1412,
       {begin, "ERROR : vem_lsm__wrap_key_common - KSR_GetAttributeValue rc = -1412"}},
      {"no IV", false, nullptr, Fault::Random, -1413,
       {begin, "vem_lsm__wrap_key_common - PEXA_OID_BRT_AES256CBCPad",
        "ERROR : vem_lsm__wrap_key_common - KSR_GetRandom rc = -1413"}},
      {"unwrapped", true, nullptr, Fault::None, 0, {}},
      {"unwrapping without a partition key", true, nullptr, Fault::PartitionKey, -1414,
       {"ERROR : vem_lsm__unwrap_key_common KSR_GetPartitionKey rc = -1414"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.algorithm != nullptr) {
      provider_standin_set_partition_key(kSharedPartitionKey, c.algorithm, PEXA_OID_LENGTH);
    }
    HandKeys keys;
    ASSERT_EQ(KSR_CreateContext(0, &keys.context), 0);
    provider_standin_reset_partition_key();
    ASSERT_EQ(vem_lsm__generate_mac_key(keys.context, &keys.key), 0);
    uint8_t wrapped[PROOF_WRAPPED_KEY_ROOM] = {};
    int32_t length = sizeof wrapped;
    if (c.unwrap) ASSERT_EQ(vem_lsm__wrap_key_common(keys.context, keys.key, wrapped, &length), 0);
    kovo_directory_clear_traces();
    switch (c.fault) {
      case Fault::None:
        break;
      case Fault::PartitionKey:
        provider_standin_answer_next(c.rc);
        break;
      case Fault::AttributeValue:
        provider_standin_fail_operation("KSRX_GetAttributeValue", c.rc);
        break;
      case Fault::Random:
        provider_standin_fail_operation("KSRX_GetRandom", c.rc);
        break;
    }
    if (c.unwrap) {
      uint64_t unwrapped = PROOF_NO_HANDLE;
      EXPECT_EQ(vem_lsm__unwrap_key_common(keys.context, wrapped, static_cast<uint32_t>(length),
                                           &unwrapped),
                c.rc);
      if (unwrapped != PROOF_NO_HANDLE) KSR_DestroyObject(keys.context, unwrapped);
    } else {
      EXPECT_EQ(vem_lsm__wrap_key_common(keys.context, keys.key, wrapped, &length), c.rc);
    }
    provider_standin_fail_operation(nullptr, 0);
    EXPECT_EQ(keyTraces(), c.traces);
  }
}

// The key routines' own failures: a provider that refuses or reports more MAC than its room
// leaves no buffer behind.
TEST_F(ProofExchangeTest, KeyRoutineFailuresReleaseTheirBuffers) {
  HandKeys keys;
  ASSERT_EQ(KSR_CreateContext(0, &keys.context), 0);
  ASSERT_EQ(vem_lsm__generate_mac_key(keys.context, &keys.key), 0);
  kovo_directory_clear_traces();

  uint8_t output[256];
  std::memset(output, 0xEE, sizeof output);
  int32_t length = sizeof output;

  // The whole capacity is cleared before the provider writes, even where it writes nothing.
  provider_standin_clear_calls();
  ASSERT_EQ(vem_lsm__wrap_key_common(keys.context, keys.key, output, &length), 0);
  ASSERT_GT(length, 0);
  ASSERT_LT(length, 256);
  for (size_t i = static_cast<size_t>(length); i < sizeof output; ++i) EXPECT_EQ(output[i], 0);
  // Too little room is the provider's refusal, passed on.
  length = 8;
  EXPECT_EQ(vem_lsm__wrap_key_common(keys.context, keys.key, output, &length),
            KSR_ERR_BAD_ARGUMENTS);
  keyTraces();

  const uint64_t live = kovo_host::alloc_stats().live;
  uint8_t sentinel = 0;
  uint8_t* mac = &sentinel;
  uint32_t macLength = 99;
  provider_standin_answer_next(-1413);
  EXPECT_EQ(vem_lsm__mac_sign(keys.context, keys.key, 3, output, &macLength, &mac), -1413);
  EXPECT_EQ(mac, nullptr);
  EXPECT_EQ(macLength, 0u);
  kovo_host::fail_allocation_after(0);
  EXPECT_EQ(vem_lsm__mac_sign(keys.context, keys.key, 3, output, &macLength, &mac),
            KOVO_ERR_NO_MEMORY);
  EXPECT_EQ(mac, nullptr);
  EXPECT_EQ(kovo_host::alloc_stats().live, live);
  kovo_host::fail_allocation_after(-1);
  // A MAC longer than the 20 bytes of room is the provider's fault: nothing is handed out.
  mac = &sentinel;
  macLength = 99;
  provider_standin_overstate_next_signature(1);
  EXPECT_EQ(vem_lsm__mac_sign(keys.context, keys.key, 3, output, &macLength, &mac),
            KSR_ERR_BAD_ARGUMENTS);
  EXPECT_EQ(mac, nullptr);
  EXPECT_EQ(macLength, 0u);
  EXPECT_EQ(kovo_host::alloc_stats().live, live);
}

// A MAC verifies only over the very data, with the very key and length (the provider compares
// in constant time; here its answers are checked).
TEST_F(ProofExchangeTest, MacVerifiesOnlyTheExactMac) {
  HandKeys keys;
  ASSERT_EQ(KSR_CreateContext(0, &keys.context), 0);
  ASSERT_EQ(vem_lsm__generate_mac_key(keys.context, &keys.key), 0);
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  std::vector<uint8_t> mac = sign(keys, data);
  ASSERT_EQ(mac.size(), VEM_LSM_MAC_LENGTH);
  EXPECT_EQ(vem_lsm__mac_verify(keys.context, keys.key, 5, data.data(), 20, mac.data()), 0);
  EXPECT_EQ(vem_lsm__mac_verify(keys.context, keys.key, 4, data.data(), 20, mac.data()),
            PROVIDER_ERR_BAD_SIGNATURE);
  EXPECT_EQ(vem_lsm__mac_verify(keys.context, keys.key, 5, data.data(), 19, mac.data()),
            PROVIDER_ERR_BAD_SIGNATURE);
  mac[19] ^= 1;
  EXPECT_EQ(vem_lsm__mac_verify(keys.context, keys.key, 5, data.data(), 20, mac.data()),
            PROVIDER_ERR_BAD_SIGNATURE);
}

}  // namespace
