// Whole IPC External binds through the loaded ipcextsrv.so, with the peer credentials the
// kernel reports (SO_PEERCRED) for a forked client connected over AF_UNIX. This test program
// stands in for the host: it links the stand-in host library and the stand-in directory, whose
// functions the module resolves when it is loaded.
#include <dlfcn.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"
#include "ipc/ipc_peer_credential.h"
#include "ipc/ipc_test_support.h"

namespace {

using namespace ipc_test;

// The ids a client switches to before it connects.
struct Ids {
  uint32_t uid;
  uint32_t gid;
};

// A forked client connected to this process, and its credential as the host builds it.
struct Peer {
  pid_t pid = -1;
  int conn = -1;
  IpcPeerCredential credential = {};

  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  // Closes the connection, which ends the client, and reaps it.
  ~Peer() {
    if (conn >= 0) close(conn);
    if (pid > 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // The credential's 32 bytes, as the host hands them to the mechanism.
  Bytes bytes() const {
    Bytes b(sizeof credential);
    std::memcpy(b.data(), &credential, sizeof credential);
    return b;
  }
};

// Runs in the forked client: switches ids when asked, connects, and waits for the host to
// close the connection. Never returns.
[[noreturn]] void clientMain(const sockaddr_un& address, socklen_t length,
                             const std::optional<Ids>& ids) {
  if (ids && (setgroups(0, nullptr) != 0 || setgid(ids->gid) != 0 || setuid(ids->uid) != 0))
    _exit(3);
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&address), length) != 0) _exit(4);
  char byte;
  while (read(s, &byte, 1) > 0) {
  }
  _exit(0);
}

// Forks a client (under other ids when given), accepts its connection and takes its
// credentials from the kernel; returns false when any of it fails.
bool connectPeer(Peer* peer, const std::optional<Ids>& ids = std::nullopt) {
  static int serial = 0;
  const std::string name = "kovo-ipc-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract address
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0) {
    close(listener);
    return false;
  }
  peer->pid = fork();
  if (peer->pid == 0) clientMain(address, length, ids);
  pollfd p = {listener, POLLIN, 0};
  if (peer->pid > 0 && poll(&p, 1, 10000) == 1)
    peer->conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (peer->conn < 0) return false;

  ucred kernel = {};
  socklen_t size = sizeof kernel;
  if (getsockopt(peer->conn, SOL_SOCKET, SO_PEERCRED, &kernel, &size) != 0) return false;
  peer->credential.magic = IPC_PEER_CREDENTIAL_MAGIC;
  peer->credential.socket = static_cast<uint64_t>(peer->conn);
  peer->credential.ids = {static_cast<uint32_t>(kernel.pid), static_cast<uint32_t>(kernel.uid),
                          static_cast<uint32_t>(kernel.gid)};
  return true;
}

class IpcBindE2e : public IpcSessionTest {
 protected:
  // Loads the module and finds its mechanism under its version tag.
  static void SetUpTestSuite() {
    module_ = dlopen(KOVO_IPCEXTSRV_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    mechanism_ = reinterpret_cast<SaslMechanismFn>(
        dlvsym(module_, "SASL_IPCExternal", "IPCEXTSRV_1.0"));
    ASSERT_NE(mechanism_, nullptr) << dlerror();
  }
  // Unloads the module.
  static void TearDownTestSuite() {
    if (module_ != nullptr) dlclose(module_);
  }
  // Needs the loaded mechanism; then starts as every IPC session test does.
  void SetUp() override {
    ASSERT_NE(mechanism_, nullptr);
    IpcSessionTest::SetUp();
  }
  // Runs one step through the module as the host does.
  Step step(const char* authzid, const Bytes& in) {
    return runStep(mechanism_, session_, authzid, in);
  }
  // Expects a successful first step that stored the DN and the peer's credential.
  void expectAuthenticated(const Step& s, const char* dn, const Peer& peer) {
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.status, KOVO_TRANS_STATUS_AUTHENTICATED);
    const uint32_t list[6] = {1, 4, METHOD_IPC_EXTERNAL, 0, 0, 0};
    EXPECT_EQ(s.out, Bytes(reinterpret_cast<const uint8_t*>(list),
                           reinterpret_cast<const uint8_t*>(list) + sizeof list));
    EXPECT_EQ(kovo_host::attribute(session_, KOVO_ATTR_USER_DN), dnAttribute(dn));
    EXPECT_EQ(kovo_host::attribute(session_, KOVO_ATTR_USER_CREDENTIAL), peer.bytes());
    EXPECT_EQ(kovo_host::attribute_u32(session_, KOVO_ATTR_USER_IDENTITY_NUMBER), 4u);
    EXPECT_TRUE(kovo_host::attribute(session_, KOVO_ATTR_LOGIN_SEQUENCE).has_value());
  }
  // Expects a refused first step that stored nothing.
  void expectNothingStored(const Step& s, int32_t rc) {
    expectRefused(s, rc);
    EXPECT_TRUE(kovo_host::attribute_numbers(session_).empty());
  }
  static void* module_;
  static SaslMechanismFn mechanism_;
};

void* IpcBindE2e::module_ = nullptr;
SaslMechanismFn IpcBindE2e::mechanism_ = nullptr;

TEST_F(IpcBindE2e, TrustedPeerBindsAsItsAuthorizationId) {
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer));
  EXPECT_EQ(peer.credential.ids.pid, static_cast<uint32_t>(peer.pid));
  EXPECT_EQ(peer.credential.ids.uid, static_cast<uint32_t>(getuid()));
  expectAuthenticated(step("u:jdoe", peer.bytes()), kJohnDoe, peer);
  EXPECT_TRUE(traces().empty());

  const Step final = step("u:jdoe", Bytes(4, 0));
  EXPECT_EQ(final.rc, 0);
  EXPECT_EQ(final.status, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS);
  EXPECT_TRUE(final.out.empty());
  EXPECT_EQ(kovo_host::attribute_u32(session_, KOVO_ATTR_USER_IDENTITY_NUMBER), 5u);
}

TEST_F(IpcBindE2e, TrustedPeerNamingNobodyBindsAsGuest) {
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer));
  expectAuthenticated(step("u:nosuch", peer.bytes()), kGuest, peer);
  EXPECT_EQ(traces(), std::vector<std::string>{"No such user [u:nosuch], using Guest identity"});
}

TEST_F(IpcBindE2e, TrustedPeerWithoutAuthorizationIdBindsAsDomainController) {
  for (const char* authzid : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(authzid == nullptr ? "null" : "empty");
    newSession();
    Peer peer;
    ASSERT_TRUE(connectPeer(&peer));
    expectAuthenticated(step(authzid, peer.bytes()), kDc1, peer);
  }
}

TEST_F(IpcBindE2e, TrustedPeerWithDnFormIsRefused) {
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer));
  expectNothingStored(step("dn:CN=John Doe,CN=Users,DC=kovo,DC=test", peer.bytes()), -1659);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "Failed to get authorizing user information: [-1659]",
                          "Could not get user information: [-1659]"}));
}

TEST_F(IpcBindE2e, UntrustedPeerIsMappedByUidAndGid) {
  if (geteuid() != 0) GTEST_SKIP() << "a client under other ids needs root";
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer, Ids{1002, 1001}));
  EXPECT_EQ(peer.credential.ids.uid, 1002u);
  EXPECT_EQ(peer.credential.ids.gid, 1001u);
  // The authorization id of an untrusted peer is not looked at.
  expectAuthenticated(step("u:Administrator", peer.bytes()), kMaryMajor, peer);
  EXPECT_EQ(traces(),
            std::vector<std::string>{"Untrusted peer, authorizing as [uid : 1002]-[gid: 1001]"});
  const Step final = step("u:Administrator", Bytes(4, 0));
  EXPECT_EQ(final.rc, 0);
  EXPECT_EQ(final.status, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS);
}

TEST_F(IpcBindE2e, UntrustedPeerWithoutDirectoryObjectIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a client under other ids needs root";
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer, Ids{1001, 1004}));
  expectNothingStored(step(nullptr, peer.bytes()), -601);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "Untrusted peer, authorizing as [uid : 1001]-[gid: 1004]",
                          "Failed to get authorizing user information: [-601]",
                          "Could not get user information: [-601]"}));
}

TEST_F(IpcBindE2e, MalformedCredentials) {
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer));
  const Bytes good = peer.bytes();
  Bytes wrongMagic = good;
  wrongMagic[0] ^= 1;
  const struct {
    Bytes in;
    const char* trace;
  } cases[] = {
      {Bytes(good.begin(), good.end() - 1), "Incorrect buffer size received"},
      {[&] { Bytes b = good; b.push_back(0); return b; }(), "Incorrect buffer size received"},
      {wrongMagic, "Incorrect login information received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    kovo_host::clear_traces();
    expectNothingStored(step("u:jdoe", c.in), -1695);
    EXPECT_EQ(traces(), std::vector<std::string>{c.trace});
  }
}

TEST_F(IpcBindE2e, SessionInAnotherStateIsRefused) {
  Peer peer;
  ASSERT_TRUE(connectPeer(&peer));
  const uint32_t done = KOVO_LOGIN_STATE_COMPLETE;
  kovo_host::put_attribute(session_, KOVO_ATTR_USER_IDENTITY_NUMBER,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&done), 4));
  const Step s = step("u:jdoe", peer.bytes());
  EXPECT_EQ(s.rc, -1652);
  EXPECT_EQ(s.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_EQ(traces(), std::vector<std::string>{"Invalid SASL state of the request"});
}

TEST_F(IpcBindE2e, FailingVerdictEndsTheBind) {
  const struct {
    uint8_t verdict[4];
    int32_t rc;
  } cases[] = {{{1, 0, 0, 0}, 1}, {{0xF6, 0xFF, 0xFF, 0xFF}, -10}, {{0, 0, 1, 0}, -1647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rc);
    newSession();
    Peer peer;
    ASSERT_TRUE(connectPeer(&peer));
    ASSERT_EQ(step("u:jdoe", peer.bytes()).rc, 0);
    const Step final = step("u:jdoe", Bytes(c.verdict, c.verdict + 4));
    EXPECT_EQ(final.rc, c.rc);
    EXPECT_EQ(final.status, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED);
    EXPECT_EQ(kovo_host::attribute_u32(session_, KOVO_ATTR_USER_IDENTITY_NUMBER), 5u);
  }
}

}  // namespace
