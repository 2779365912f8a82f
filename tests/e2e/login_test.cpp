// Host logins through the loaded modules: the proof exchange between a server module's login
// method and the matching client module's, the client side in a forked process; the client
// modules' checks before the exchange; the SPNEGO login methods; the init entries; and a
// module whose provider refuses its client at load. This test program stands in for the host:
// it links the host, directory, socket-layer and provider stand-ins and MIT GSSAPI, whose
// functions the modules resolve when they are loaded.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"
#include "ipc/ipc_peer_credential.h"
#include "ipc/ipc_test_support.h"
#include "login_support.h"
#include "provider/provider_answer.h"
#include "sal/kovo_sal.h"

namespace {

using namespace ipc_test;
using namespace login_test;

using InitFn = int32_t (*)(int32_t);

// One export of a loaded module: its name under its version tag.
struct Export {
  void* module;
  const char* name;
  const char* tag;
};

// The six modules, loaded once for the whole program.
struct Modules {
  void* ipcextsrv = nullptr;
  void* ipcextcli = nullptr;
  void* kerbsrv = nullptr;
  void* kerbcli = nullptr;
  void* spnegosrv = nullptr;
  void* spnegocli = nullptr;
  SaslMechanismFn saslIpc = nullptr;
  LoginMethodFn lsmIpc = nullptr;
  LoginMethodFn lcmIpc = nullptr;
  LoginMethodFn lsmKrb5 = nullptr;
  LoginMethodFn lcmKrb5 = nullptr;
};

Modules modules;

// Expects a login in which both sides ran the whole exchange and ended with verdict 0, and
// the client side left no host block behind.
void expectLoginSucceeded(const kovo_host::LoginOutcome& out) {
  EXPECT_EQ(out.serverResult, 0);
  EXPECT_EQ(out.clientResult, 0);
  EXPECT_TRUE(out.serverEnded);
  EXPECT_TRUE(out.clientEnded);
  EXPECT_EQ(static_cast<int32_t>(out.serverVerdict), 0);
  EXPECT_EQ(static_cast<int32_t>(out.clientVerdict), 0);
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.clientLiveBlocks, 0);
  EXPECT_EQ(out.clientBadFrees, 0u);
}

class LoginE2e : public IpcSessionTest {
 protected:
  // Loads the six modules and finds their login entries under their tags. The directory has
  // no DNS host name while they load, so that the GSSAPI server modules stop their set-up
  // before the service-principal alias list, which a module keeps until the process ends and
  // which an unloaded module would leave behind.
  static void SetUpTestSuite() {
    kovo_directory_reset();
    kovo_directory_set_dns_host_name(nullptr);
    const std::string dir = KOVO_MODULES_DIR;
    modules.ipcextsrv = loadModule(dir, "ipcextsrv.so");
    modules.ipcextcli = loadModule(dir, "ipcextcli.so");
    modules.kerbsrv = loadModule(dir, "kerbsrv.so");
    modules.kerbcli = loadModule(dir, "kerbcli.so");
    modules.spnegosrv = loadModule(dir, "spnegosrv.so");
    modules.spnegocli = loadModule(dir, "spnegocli.so");
    modules.saslIpc = reinterpret_cast<SaslMechanismFn>(
        entry(modules.ipcextsrv, "SASL_IPCExternal", "IPCEXTSRV_1.0"));
    modules.lsmIpc = reinterpret_cast<LoginMethodFn>(
        entry(modules.ipcextsrv, "LSM000002B1", "IPCEXTSRV_1.0"));
    modules.lcmIpc = reinterpret_cast<LoginMethodFn>(
        entry(modules.ipcextcli, "LCM000002B1", "IPCEXTCLI_1.0"));
    modules.lsmKrb5 = reinterpret_cast<LoginMethodFn>(
        entry(modules.kerbsrv, "LSM000002B4", "KERBSRV_1.0"));
    modules.lcmKrb5 = reinterpret_cast<LoginMethodFn>(
        entry(modules.kerbcli, "LCM000002B4", "KERBCLI_1.0"));
  }

  // Unloads the modules, as a host does before it ends: their unload hooks say goodbye to the
  // provider while it is still there.
  static void TearDownTestSuite() {
    for (void* m : {modules.spnegocli, modules.kerbcli, modules.ipcextcli, modules.spnegosrv,
                    modules.kerbsrv, modules.ipcextsrv}) {
      if (m != nullptr) dlclose(m);
    }
    modules = Modules{};
  }

  void SetUp() override {
    IpcSessionTest::SetUp();
    ASSERT_NE(modules.lcmKrb5, nullptr);
    ASSERT_NE(modules.lcmIpc, nullptr);
  }

  // Makes the session look as an IPC External bind leaves it for the login: state 4 and the
  // connection's credential.
  void authenticatedIpcSession(const Connection& c) {
    ASSERT_TRUE(kovo_host::put_attribute(session_, KOVO_ATTR_USER_IDENTITY_NUMBER,
                                         u32Bytes(KOVO_LOGIN_STATE_AUTHENTICATED)));
    ASSERT_TRUE(kovo_host::put_attribute(session_, KOVO_ATTR_USER_CREDENTIAL, c.bytes()));
  }

  // Runs a client login method alone on the client side of a login of the session; returns
  // its result. The server side is never run, so a method that gets past its checks would
  // wait in vain: only refusals are run this way.
  int32_t clientAlone(LoginMethodFn method) {
    kovo_host::Login* login = kovo_host::login_create(session_, session_);
    EXPECT_NE(login, nullptr);
    kovo_host::login_set_timeout_ms(login, 5000);
    const int32_t rc = method(kovo_host::login_client(login));
    kovo_host::login_destroy(login);
    return rc;
  }

  // Tells whether a client method touched the login channel.
  static bool channelUsed() {
    using kovo_host::Op;
    for (Op op : {Op::Begin, Op::Read, Op::Write, Op::WriteRead, Op::End}) {
      if (kovo_host::call_count(op) != 0) return true;
    }
    return false;
  }
};

// An IPC External bind through ipcextsrv, the host login between LSM000002B1 and LCM000002B1
// with the client in another process, then the final step with the login's verdict.
TEST_F(LoginE2e, IpcExternalLoginAfterItsBind) {
  Connection c;
  ASSERT_TRUE(c.open());
  const Step first = runStep(modules.saslIpc, session_, "u:jdoe", c.bytes());
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(first.status, KOVO_TRANS_STATUS_AUTHENTICATED);

  const kovo_host::LoginOutcome out = kovo_host::login_run(
      session_, session_, modules.lsmIpc, modules.lcmIpc, kovo_host::LoginMode::Processes);
  expectLoginSucceeded(out);

  const Step second = runStep(modules.saslIpc, session_, "u:jdoe", u32Bytes(0));
  EXPECT_EQ(second.rc, 0);
  EXPECT_EQ(second.status, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS);
  EXPECT_EQ(kovo_host::attribute_u32(session_, KOVO_ATTR_USER_IDENTITY_NUMBER),
            KOVO_LOGIN_STATE_COMPLETE);
}

// The Kerberos login between LSM000002B4 and LCM000002B4 on an authenticated session, the
// client in another process and, as the host may also run it, in a thread.
TEST_F(LoginE2e, KerberosLoginOnAnAuthenticatedSession) {
  ASSERT_TRUE(kovo_host::put_attribute(session_, KOVO_ATTR_USER_IDENTITY_NUMBER,
                                       u32Bytes(KOVO_LOGIN_STATE_AUTHENTICATED)));
  for (kovo_host::LoginMode mode : {kovo_host::LoginMode::Processes,
                                    kovo_host::LoginMode::Threads}) {
    const kovo_host::LoginOutcome out =
        kovo_host::login_run(session_, session_, modules.lsmKrb5, modules.lcmKrb5, mode);
    expectLoginSucceeded(out);
  }
}

// The IPC client refuses before the exchange, and never touches the login channel.
TEST_F(LoginE2e, IpcClientRefusals) {
  const uint32_t pid = static_cast<uint32_t>(getpid());
  const uint32_t uid = static_cast<uint32_t>(getuid());
  const uint32_t gid = static_cast<uint32_t>(getgid());
  struct Case {
    const char* what;
    bool putState;       // attribute 7 present
    uint32_t state;      // its value
    int credentialSize;  // bytes of attribute 6 put (-1: none)
    int32_t salFailure;  // the socket layer's failure (0: none)
    IpcPeerIds socket;   // what the socket layer answers for the connection
    IpcPeerIds recorded; // what attribute 6 records
    int32_t rc;
    bool queried;        // the socket layer was asked
  };
  const Case cases[] = {
      {"login state 5", true, 5, 32, 0, {pid, uid, gid}, {pid, uid, gid}, -1654, false},
      {"no login state", false, 0, 32, 0, {pid, uid, gid}, {pid, uid, gid}, -1654, false},
      {"no credential", true, 4, -1, 0, {pid, uid, gid}, {pid, uid, gid}, -1665, false},
      {"16-byte credential", true, 4, 16, 0, {pid, uid, gid}, {pid, uid, gid}, -1637, false},
      {"socket layer fails", true, 4, 32, -3, {pid, uid, gid}, {pid, uid, gid}, -1681, true},
      {"another pid", true, 4, 32, 0, {pid, uid, gid}, {pid + 1, uid, gid}, -1647, true},
      {"another uid on both sides", true, 4, 32, 0, {pid, uid + 1, gid}, {pid, uid + 1, gid},
       -1647, true},
      {"unknown uid on both sides", true, 4, 32, 0, {pid, IPC_PEER_UID_UNKNOWN, gid},
       {pid, IPC_PEER_UID_UNKNOWN, gid}, -1647, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    newSession();
    Connection c;
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(kovo_sal::set_credentials(c.credential.socket, k.socket.pid, k.socket.uid,
                                          k.socket.gid));
    c.credential.ids = k.recorded;
    if (k.putState) {
      ASSERT_TRUE(kovo_host::put_attribute(session_, KOVO_ATTR_USER_IDENTITY_NUMBER,
                                           u32Bytes(k.state)));
    }
    if (k.credentialSize >= 0) {
      Bytes b = c.bytes();
      b.resize(static_cast<size_t>(k.credentialSize));
      ASSERT_TRUE(kovo_host::put_attribute(session_, KOVO_ATTR_USER_CREDENTIAL, b));
    }
    if (k.salFailure != 0) kovo_sal::fail_next(k.salFailure);
    const uint64_t queries = kovo_sal::query_count();
    EXPECT_EQ(clientAlone(modules.lcmIpc), k.rc);
    EXPECT_EQ(kovo_sal::query_count() != queries, k.queried);
    EXPECT_FALSE(channelUsed());
  }
}

// A client process that runs with an effective uid other than its real one is refused even
// though its connection's credentials equal the recorded ones; the server's exchange then
// finds the channel closed.
TEST_F(LoginE2e, IpcClientWithChangedEffectiveIds) {
  if (geteuid() != 0) GTEST_SKIP() << "changing the effective uid needs root";
  Connection c;
  ASSERT_TRUE(c.open());
  authenticatedIpcSession(c);
  const LoginMethodFn client = modules.lcmIpc;
  const kovo_host::LoginOutcome out = kovo_host::login_run(
      session_, session_, modules.lsmIpc,
      [client](MethodHandle handle) {
        if (setresuid(static_cast<uid_t>(-1), 65534, static_cast<uid_t>(-1)) != 0) return -1;
        return client(handle);
      },
      kovo_host::LoginMode::Processes);
  EXPECT_EQ(out.clientResult, -1647);
  EXPECT_FALSE(out.clientEnded);
  EXPECT_FALSE(out.success);
}

// A failed read of the login state is no authentication for the IPC client, whatever the
// host's code; the Kerberos client passes the host's code on.
TEST_F(LoginE2e, HostFailureReadingTheLoginState) {
  kovo_host::fail_next(kovo_host::Op::MafGetAttribute, -1701, KOVO_ATTR_USER_IDENTITY_NUMBER);
  EXPECT_EQ(clientAlone(modules.lcmIpc), -1654);
  kovo_host::fail_next(kovo_host::Op::MafGetAttribute, -1701, KOVO_ATTR_USER_IDENTITY_NUMBER);
  EXPECT_EQ(clientAlone(modules.lcmKrb5), -1701);
  EXPECT_FALSE(channelUsed());
}

// The Kerberos client requires a 4-byte login state of 4 and sends nothing otherwise.
TEST_F(LoginE2e, KerberosClientRefusals) {
  struct Case {
    const char* what;
    Bytes state;  // attribute 7 (empty: absent)
    int32_t rc;
  };
  const Case cases[] = {
      {"login state 5", u32Bytes(5), -1654},
      {"login state 0", u32Bytes(0), -1654},
      {"2-byte login state", Bytes{4, 0}, -1665},
      {"8-byte login state", Bytes{4, 0, 0, 0, 0, 0, 0, 0}, -1637},
      {"no login state", Bytes{}, -1665},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    newSession();
    if (!k.state.empty()) {
      ASSERT_TRUE(kovo_host::put_attribute(session_, KOVO_ATTR_USER_IDENTITY_NUMBER, k.state));
    }
    EXPECT_EQ(clientAlone(modules.lcmKrb5), k.rc);
    EXPECT_FALSE(channelUsed());
  }
}

// SPNEGO takes no part in the proof exchange: both login methods answer -1693 for any handle.
TEST_F(LoginE2e, SpnegoLoginMethodsAreNotSupported) {
  const Export cases[] = {{modules.spnegosrv, "LSM000002B2", "SPNEGOSRV_1.0"},
                          {modules.spnegocli, "LCM000002B2", "SPNEGOCLI_1.0"}};
  kovo_host::Login* login = kovo_host::login_create(session_, session_);
  ASSERT_NE(login, nullptr);
  for (const Export& k : cases) {
    SCOPED_TRACE(k.name);
    auto method = reinterpret_cast<LoginMethodFn>(entry(k.module, k.name, k.tag));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method(nullptr), -1693);
    EXPECT_EQ(method(kovo_host::login_server(login)), -1693);
    EXPECT_EQ(method(kovo_host::login_client(login)), -1693);
  }
  kovo_host::login_destroy(login);
  EXPECT_FALSE(channelUsed());
}

// Every init entry returns 0 whatever its argument.
TEST_F(LoginE2e, InitEntriesReturnZero) {
  const Export cases[] = {
      {modules.kerbsrv, "LSM000002B4_Init", "KERBSRV_1.0"},
      {modules.spnegosrv, "LSM000002B2_Init", "SPNEGOSRV_1.0"},
      {modules.ipcextsrv, "LSM000002B1_Init", "IPCEXTSRV_1.0"},
      {modules.kerbcli, "LCM000002B4_Init", "KERBCLI_1.0"},
      {modules.spnegocli, "LCM000002B2_Init", "SPNEGOCLI_1.0"},
      {modules.ipcextcli, "LCM000002B1_Init", "IPCEXTCLI_1.0"},
  };
  for (const Export& k : cases) {
    SCOPED_TRACE(k.name);
    auto init = reinterpret_cast<InitFn>(entry(k.module, k.name, k.tag));
    ASSERT_NE(init, nullptr);
    for (int32_t arg : {0, 1, -1, 0x7FFFFFFF}) EXPECT_EQ(init(arg), 0) << arg;
  }
}

// A private copy of a module file in a fresh folder, so that loading it makes a new instance
// with its own load hook run and its own provider client; the folder goes at the end.
struct ModuleCopy {
  std::string dir;
  void* module = nullptr;

  ModuleCopy() = default;
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;
  // Unloads the instance (its unload hook runs) and removes the folder.
  ~ModuleCopy() {
    if (module != nullptr) dlclose(module);
    if (!dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
  // Copies file from the modules folder and loads the copy; returns false on failure.
  bool load(const char* file) {
    char tmpl[] = "/tmp/kovo-login-e2e-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir = tmpl;
    std::error_code ec;
    std::filesystem::copy_file(std::string(KOVO_MODULES_DIR) + "/" + file, dir + "/" + file, ec);
    if (ec) return false;
    module = loadModule(dir, file);
    return module != nullptr;
  }
};

// A provider that refuses the client at load (-1 from its authentication): the module loads
// all the same, its SASL mechanism works, and its proof exchange fails with -1496, sent to the
// client as its status in place of the challenge.
TEST_F(LoginE2e, ProviderRefusingTheServerModuleAtLoad) {
  const uint32_t before = provider_standin_authentication_count();
  provider_standin_next_authentication(-1, AnswerFault::None);
  ModuleCopy copy;
  ASSERT_TRUE(copy.load("ipcextsrv.so"));
  EXPECT_EQ(provider_standin_authentication_count(), before + 1);
  EXPECT_EQ(provider_standin_last_authentication().result, -1);
  auto sasl = reinterpret_cast<SaslMechanismFn>(
      entry(copy.module, "SASL_IPCExternal", "IPCEXTSRV_1.0"));
  auto lsm = reinterpret_cast<LoginMethodFn>(entry(copy.module, "LSM000002B1", "IPCEXTSRV_1.0"));
  ASSERT_NE(sasl, nullptr);
  ASSERT_NE(lsm, nullptr);

  Connection c;
  ASSERT_TRUE(c.open());
  const Step first = runStep(sasl, session_, "u:jdoe", c.bytes());
  EXPECT_EQ(first.rc, 0);
  EXPECT_EQ(first.status, KOVO_TRANS_STATUS_AUTHENTICATED);
  EXPECT_EQ(kovo_host::attribute(session_, KOVO_ATTR_USER_DN), dnAttribute(kJohnDoe));

  const kovo_host::LoginOutcome out = kovo_host::login_run(
      session_, session_, lsm, modules.lcmIpc, kovo_host::LoginMode::Processes);
  EXPECT_EQ(out.serverResult, 0);
  EXPECT_EQ(static_cast<int32_t>(out.serverVerdict), -1496);
  EXPECT_EQ(out.clientResult, -1496);
  EXPECT_EQ(static_cast<int32_t>(out.clientVerdict), -1496);
  EXPECT_FALSE(out.success);
}

// The Kerberos server module sets itself up after a start that the provider answers with
// -1498 (the client stays down), and skips the set-up after any other failed start.
TEST_F(LoginE2e, KerberosServerSetUpAfterTheProviderStart) {
  struct Case {
    int32_t authentication;  // what the provider answers the start
    uint64_t registrations;  // free-callback registrations the load made
  };
  for (const Case& k : {Case{-1498, 1}, Case{-1, 0}}) {
    SCOPED_TRACE(k.authentication);
    kovo_host::reset();
    kovo_directory_set_dns_host_name(nullptr);  // no alias list (see SetUpTestSuite)
    provider_standin_next_authentication(k.authentication, AnswerFault::None);
    ModuleCopy copy;
    ASSERT_TRUE(copy.load("kerbsrv.so"));
    EXPECT_EQ(provider_standin_last_authentication().result, k.authentication);
    EXPECT_EQ(kovo_host::call_count(kovo_host::Op::RegisterMethodAttrFreeCB), k.registrations);
  }
  newSession();
}

}  // namespace

namespace {

// The process ids handed to vem_zel_create_context since the recorded calls were last
// forgotten, in order.
std::vector<int64_t> contextProcessIds() {
  constexpr std::string_view kPrefix = "vem_zel_create_context pid=";
  std::vector<int64_t> pids;
  for (size_t i = 0; i < kovo_directory_call_count(); ++i) {
    const std::string_view line = kovo_directory_call(i);
    if (line.substr(0, kPrefix.size()) != kPrefix) continue;
    pids.push_back(std::strtoll(line.data() + kPrefix.size(), nullptr, 10));
  }
  return pids;
}

// The last unload of every module says goodbye to the provider, and nothing before it does.
TEST_F(LoginE2e, EveryModuleSaysGoodbyeAtItsLastUnload) {
  for (const char* file : {"kerbsrv.so", "spnegosrv.so", "ipcextsrv.so", "kerbcli.so",
                           "spnegocli.so", "ipcextcli.so"}) {
    SCOPED_TRACE(file);
    kovo_host::reset();
    kovo_directory_set_dns_host_name(nullptr);  // no alias list (see SetUpTestSuite)
    const uint32_t authentications = provider_standin_authentication_count();
    const uint32_t goodbyes = provider_standin_goodbye_count();
    {
      ModuleCopy copy;
      ASSERT_TRUE(copy.load(file));
      ASSERT_EQ(provider_standin_authentication_count(), authentications + 1);
      ASSERT_EQ(provider_standin_last_authentication().result, 0);
      EXPECT_EQ(provider_standin_goodbye_count(), goodbyes);
    }
    EXPECT_EQ(provider_standin_goodbye_count(), goodbyes + 1);
  }
  newSession();
}

// Every server module opens its directory contexts for the process that loaded it: the GSSAPI
// modules for the alias lookup at load, ipcextsrv for the user lookup of a bind.
TEST_F(LoginE2e, ServerModulesOpenDirectoryContextsForTheirProcess) {
  const int64_t self = getpid();
  for (const char* file : {"kerbsrv.so", "spnegosrv.so"}) {
    SCOPED_TRACE(file);
    kovo_host::reset();
    kovo_directory_reset();
    kovo_directory_set_dns_host_name("dc1.kovo.test");
    // The alias lookup stops after its context is opened, so that no list is left behind.
    kovo_directory_fail_next("vem_zel_resolve_to_domain_controller_dn", -601);
    ModuleCopy copy;
    ASSERT_TRUE(copy.load(file));
    EXPECT_EQ(contextProcessIds(), std::vector<int64_t>{self});
    EXPECT_EQ(kovo_directory_open_contexts(), 0u);
  }
  newSession();
  kovo_directory_reset();
  ModuleCopy copy;
  ASSERT_TRUE(copy.load("ipcextsrv.so"));
  auto sasl = reinterpret_cast<SaslMechanismFn>(
      entry(copy.module, "SASL_IPCExternal", "IPCEXTSRV_1.0"));
  ASSERT_NE(sasl, nullptr);
  Connection c;
  ASSERT_TRUE(c.open());
  kovo_directory_clear_calls();
  const Step first = runStep(sasl, session_, "u:jdoe", c.bytes());
  EXPECT_EQ(first.rc, 0);
  const std::vector<int64_t> pids = contextProcessIds();
  ASSERT_FALSE(pids.empty());
  for (int64_t pid : pids) EXPECT_EQ(pid, self);
}

}  // namespace
