// The login channel: one message per MAF_Write, short reads as short lengths, messages longer
// than the room refused, the peer's end seen at once, and judging by both verdicts, with the
// client side in a thread and in a forked process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host/kovo_host.h"

namespace {

class HostChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    kovo_host::reset();
    server_ = kovo_host::session_create();
    client_ = kovo_host::session_create();
    login_ = kovo_host::login_create(server_, client_);
    ASSERT_NE(login_, nullptr);
    kovo_host::login_set_timeout_ms(login_, 5000);
    s_ = kovo_host::login_server(login_);
    c_ = kovo_host::login_client(login_);
  }
  void TearDown() override {
    kovo_host::login_destroy(login_);
    kovo_host::reset();
  }
  uint32_t server_ = 0, client_ = 0;
  kovo_host::Login* login_ = nullptr;
  MethodHandle s_ = nullptr, c_ = nullptr;
};

TEST_F(HostChannel, EachWriteIsOneMessageAndShortMessagesShowTheirLength) {
  ASSERT_EQ(MAF_Begin(s_), 0);
  ASSERT_EQ(MAF_Begin(c_), 0);
  std::vector<uint8_t> big(1048, 0x5A);
  ASSERT_EQ(MAF_Write(s_, 10, "0123456789"), 0);
  ASSERT_EQ(MAF_Write(s_, 0, nullptr), 0);
  ASSERT_EQ(MAF_Write(s_, big.size(), big.data()), 0);
  uint8_t buf[2048];
  for (uint64_t want : {10u, 0u, 1048u}) {
    uint64_t len = 44;  // every message, whatever its size, is read on its own
    if (want > 44) len = sizeof buf;
    ASSERT_EQ(MAF_Read(c_, &len, buf), 0);
    EXPECT_EQ(len, want);
  }
  EXPECT_EQ(buf[1047], 0x5A);
}

TEST_F(HostChannel, MessageLongerThanTheRoomIsRefused) {
  ASSERT_EQ(MAF_Begin(s_), 0);
  ASSERT_EQ(MAF_Begin(c_), 0);
  ASSERT_EQ(MAF_Write(s_, 8, "abcdefgh"), 0);
  ASSERT_EQ(MAF_Write(s_, 2, "ok"), 0);
  char buf[4];
  uint64_t len = sizeof buf;
  EXPECT_EQ(MAF_Read(c_, &len, buf), KOVO_ERR_BAD_LENGTH);
  EXPECT_EQ(len, 4u);
  len = sizeof buf;  // the next message is intact
  ASSERT_EQ(MAF_Read(c_, &len, buf), 0);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::memcmp(buf, "ok", 2), 0);
}

TEST_F(HostChannel, CallsOutsideABegunSideAreRefused) {
  uint8_t b[4];
  uint64_t len = 4;
  EXPECT_EQ(MAF_Write(s_, 1, "x"), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(MAF_Read(s_, &len, b), KOVO_ERR_BAD_ARGUMENT);
  ASSERT_EQ(MAF_Begin(s_), 0);
  EXPECT_EQ(MAF_Begin(s_), KOVO_ERR_BAD_ARGUMENT);
  ASSERT_EQ(MAF_End(s_, 0, nullptr, 0), 0);
  EXPECT_EQ(MAF_Write(s_, 1, "x"), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(MAF_End(s_, 0, nullptr, 0), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(MAF_Begin(nullptr), KOVO_ERR_BAD_ARGUMENT);
}

TEST_F(HostChannel, WaitingSideSeesThePeersEndAtOnceAndTheHostJudgesBothVerdicts) {
  ASSERT_EQ(MAF_Begin(c_), 0);
  std::thread server([&] {
    ASSERT_EQ(MAF_Begin(s_), 0);
    MAF_End(s_, static_cast<uint32_t>(-1496), nullptr, 0);
  });
  auto start = std::chrono::steady_clock::now();
  uint8_t b[44];
  uint64_t len = sizeof b;
  EXPECT_EQ(MAF_WriteRead(c_, 4, "ping", &len, b), KOVO_ERR_FAILURE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  server.join();
  MAF_End(c_, static_cast<uint32_t>(-1496), nullptr, 0);
  auto outcome = kovo_host::login_judge(login_);
  EXPECT_TRUE(outcome.serverEnded && outcome.clientEnded);
  EXPECT_EQ(static_cast<int32_t>(outcome.serverVerdict), -1496);
  EXPECT_FALSE(outcome.success);
}

TEST_F(HostChannel, ReadTimesOutWhenThePeerIsSilent) {
  kovo_host::login_set_timeout_ms(login_, 50);
  ASSERT_EQ(MAF_Begin(c_), 0);
  uint8_t b[4];
  uint64_t len = 4;
  EXPECT_EQ(MAF_Read(c_, &len, b), KOVO_ERR_FAILURE);
  EXPECT_EQ(len, 0u);
}

// One side of a small exchange: the server sends a challenge, the client answers with the
// login state it reads from its session and the challenge's length; both end with 0.
int32_t server_side(MethodHandle h) {
  if (MAF_Begin(h) != 0) return -1;
  uint8_t reply[8];
  uint64_t len = sizeof reply;
  int32_t rc = MAF_WriteRead(h, 5, "hello", &len, reply);
  uint32_t verdict = rc == 0 && len == 8 && std::memcmp(reply, "\4\0\0\0\5\0\0\0", 8) == 0 ? 0 : 1;
  MAF_End(h, verdict, nullptr, 0);
  return static_cast<int32_t>(verdict);
}
int32_t client_side(MethodHandle h) {
  uint32_t state = 0;
  uint64_t slen = 4;
  if (MAF_GetAttribute(h, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, &slen, &state) != 0) return -2;
  if (MAF_Begin(h) != 0) return -1;
  uint8_t challenge[16];
  uint64_t len = sizeof challenge;
  if (MAF_Read(h, &len, challenge) != 0) return -3;
  uint32_t answer[2] = {state, static_cast<uint32_t>(len)};
  if (MAF_Write(h, sizeof answer, answer) != 0) return -4;
  MAF_End(h, 0, nullptr, 0);
  return 0;
}

TEST_F(HostChannel, WholeLoginInThreadsAndInProcesses) {
  uint32_t four = 4;
  ASSERT_EQ(KOVO_PutAttribute(client_, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, 4, &four), 0);
  kovo_host::LoginOutcome out{};
  for (auto mode : {kovo_host::LoginMode::Threads, kovo_host::LoginMode::Processes}) {
    out = kovo_host::login_run(server_, client_, server_side, client_side, mode);
    EXPECT_EQ(out.serverResult, 0);
    EXPECT_EQ(out.clientResult, 0);
    EXPECT_TRUE(out.serverEnded);
    EXPECT_TRUE(out.clientEnded);  // learned from the end message in the process case
    EXPECT_TRUE(out.success);
  }
  // A client process that leaks a host block and frees one twice: the host sees both.
  auto sloppy = [](MethodHandle h) {
    MAF_Malloc(16);
    void* b = MAF_Malloc(4);
    MAF_Free(b);
    MAF_Free(b);
    return client_side(h);
  };
  out = kovo_host::login_run(server_, client_, server_side, sloppy, kovo_host::LoginMode::Processes);
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.clientLiveBlocks, 1);
  EXPECT_EQ(out.clientBadFrees, 1u);
  // A client that never ends: the host does not count the login as a success.
  auto silent = [](MethodHandle h) { return MAF_Begin(h); };
  out = kovo_host::login_run(
      server_, client_, [](MethodHandle h) { MAF_Begin(h); MAF_End(h, 0, nullptr, 0); return 0; },
      silent, kovo_host::LoginMode::Processes);
  EXPECT_TRUE(out.serverEnded);
  EXPECT_FALSE(out.clientEnded);
  EXPECT_FALSE(out.success);
}

TEST_F(HostChannel, ClientReadsItsOwnSessionsAttributes) {
  uint8_t cred[32] = {0x00, 0x43, 0x50, 0x49};
  ASSERT_EQ(KOVO_PutAttribute(client_, KOVO_ATTR_USER_CREDENTIAL, 0, sizeof cred, cred), 0);
  uint8_t back[32] = {};
  uint64_t len = sizeof back;
  ASSERT_EQ(MAF_GetAttribute(c_, KOVO_ATTR_USER_CREDENTIAL, 0, &len, back), 0);
  EXPECT_EQ(len, 32u);
  len = sizeof back;
  EXPECT_EQ(MAF_GetAttribute(s_, KOVO_ATTR_USER_CREDENTIAL, 0, &len, back), KOVO_ERR_NO_ATTRIBUTE);
}

}  // namespace
