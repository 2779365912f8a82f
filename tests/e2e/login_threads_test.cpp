// Several IPC External binds and host logins at once through the loaded modules, each thread
// with sessions of its own: every bind maps its own user, and every proof exchange, of the IPC
// External and of the Kerberos login methods, succeeds on both sides. The logins run their
// client side in a thread of this process, so that the module-wide state of each module (its
// provider client, call mutex and session counter) is shared by all of them.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "ipc/ipc_test_support.h"
#include "login_support.h"

namespace {

using namespace ipc_test;
using namespace login_test;

// The login entries of the four modules that take part in host logins.
struct LoginModules {
  SaslMechanismFn saslIpc = nullptr;
  LoginMethodFn lsmIpc = nullptr;
  LoginMethodFn lcmIpc = nullptr;
  LoginMethodFn lsmKrb5 = nullptr;
  LoginMethodFn lcmKrb5 = nullptr;
};

// Tells whether a login ran the whole exchange on both sides and ended with verdict 0.
bool succeeded(const kovo_host::LoginOutcome& out) {
  return out.serverResult == 0 && out.clientResult == 0 && out.serverEnded && out.clientEnded &&
         out.serverVerdict == 0 && out.clientVerdict == 0 && out.success;
}

// One IPC External bind of user (its DN expected) on a session of its own, the host login
// after it and the final step; returns whether all of it went as expected.
bool ipcBindAndLogin(const LoginModules& m, const char* authzid, const char* dn) {
  const uint32_t session = kovo_host::session_create();
  kovo_host::session_set_mechanism(session, METHOD_IPC_EXTERNAL);
  Connection c;
  bool ok = c.open();
  const Step first = runStep(m.saslIpc, session, authzid, c.bytes());
  ok = ok && first.rc == 0 && first.status == KOVO_TRANS_STATUS_AUTHENTICATED &&
       kovo_host::attribute(session, KOVO_ATTR_USER_DN) == dnAttribute(dn);
  ok = ok && succeeded(kovo_host::login_run(session, session, m.lsmIpc, m.lcmIpc,
                                            kovo_host::LoginMode::Threads));
  const Step second = runStep(m.saslIpc, session, authzid, u32Bytes(0));
  ok = ok && second.rc == 0 &&
       second.status == (KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS);
  kovo_host::session_discard(session);
  return ok;
}

// One Kerberos host login on an authenticated session of its own; returns whether it
// succeeded on both sides.
bool kerberosLogin(const LoginModules& m) {
  const uint32_t session = kovo_host::session_create();
  kovo_host::session_set_mechanism(session, METHOD_KERBEROS);
  bool ok = kovo_host::put_attribute(session, KOVO_ATTR_USER_IDENTITY_NUMBER,
                                     u32Bytes(KOVO_LOGIN_STATE_AUTHENTICATED));
  ok = ok && succeeded(kovo_host::login_run(session, session, m.lsmKrb5, m.lcmKrb5,
                                            kovo_host::LoginMode::Threads));
  kovo_host::session_discard(session);
  return ok;
}

TEST(ConcurrentLogins, BindsAndProofExchangesAtOnce) {
  kovo_directory_reset();
  kovo_host::reset();
  kovo_directory_set_dns_host_name(nullptr);  // no alias list: the modules stay loaded anyway
  const std::string dir = KOVO_MODULES_DIR;
  void* ipcextsrv = loadModule(dir, "ipcextsrv.so");
  void* ipcextcli = loadModule(dir, "ipcextcli.so");
  void* kerbsrv = loadModule(dir, "kerbsrv.so");
  void* kerbcli = loadModule(dir, "kerbcli.so");
  LoginModules m;
  m.saslIpc = reinterpret_cast<SaslMechanismFn>(
      entry(ipcextsrv, "SASL_IPCExternal", "IPCEXTSRV_1.0"));
  m.lsmIpc = reinterpret_cast<LoginMethodFn>(entry(ipcextsrv, "LSM000002B1", "IPCEXTSRV_1.0"));
  m.lcmIpc = reinterpret_cast<LoginMethodFn>(entry(ipcextcli, "LCM000002B1", "IPCEXTCLI_1.0"));
  m.lsmKrb5 = reinterpret_cast<LoginMethodFn>(entry(kerbsrv, "LSM000002B4", "KERBSRV_1.0"));
  m.lcmKrb5 = reinterpret_cast<LoginMethodFn>(entry(kerbcli, "LCM000002B4", "KERBCLI_1.0"));
  ASSERT_TRUE(m.saslIpc && m.lsmIpc && m.lcmIpc && m.lsmKrb5 && m.lcmKrb5);
  const uint64_t live = kovo_host::alloc_stats().live;

  constexpr int kRounds = 20;
  struct Worker {
    const char* authzid;
    const char* dn;
  };
  const Worker workers[] = {{"u:jdoe", kJohnDoe}, {"u:mmajor", kMaryMajor},
                            {"u:jdoe", kJohnDoe}, {"u:mmajor", kMaryMajor}};
  std::vector<int> ipcOk(std::size(workers), 0);
  std::vector<int> krb5Ok(std::size(workers), 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(workers); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        if (ipcBindAndLogin(m, workers[i].authzid, workers[i].dn)) ++ipcOk[i];
        if (kerberosLogin(m)) ++krb5Ok[i];
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(workers); ++i) {
    EXPECT_EQ(ipcOk[i], kRounds) << workers[i].authzid;
    EXPECT_EQ(krb5Ok[i], kRounds) << workers[i].authzid;
  }
  EXPECT_EQ(kovo_host::alloc_stats().live, live) << "a host block was left live";
  EXPECT_EQ(kovo_host::alloc_stats().badFrees, 0u);
  EXPECT_EQ(kovo_directory_open_contexts(), 0u);

  for (void* module : {kerbcli, kerbsrv, ipcextcli, ipcextsrv}) dlclose(module);
}

}  // namespace
