// `kovohost login ipc` and `kovohost login krb5`: a host login for real. The host loads a
// server module and the matching client module, runs the SASL bind that puts the session in
// login state 4, and then the host login over the login channel: the server module's login
// method (LSM000002B1 or LSM000002B4) in this process, the client module's (LCM000002B1 or
// LCM000002B4) in a forked process that carries the session's attributes. Both verdicts are
// printed; the host hands the login's outcome to the mechanism's final step as its verdict.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "commands.h"
#include "host/bind_gss.h"
#include "host/kovo_host.h"
#include "ipc/ipc_peer_credential.h"
#include "sal/kovo_sal.h"

namespace {

// The modules and entry points of one kind of host login.
struct LoginKind {
  const char* title;        // "IPC External" or "Kerberos V5"
  const char* serverFile;   // the server module
  const char* serverEntry;  // its login method
  const char* clientFile;   // the client module
  const char* clientEntry;  // its login method
};

constexpr LoginKind kIpcLogin = {"IPC External", "ipcextsrv.so", "LSM000002B1", "ipcextcli.so",
                                 "LCM000002B1"};
constexpr LoginKind kKrb5Login = {"Kerberos V5", "kerbsrv.so", "LSM000002B4", "kerbcli.so",
                                  "LCM000002B4"};

// Both login methods of a login kind, found in their loaded modules.
struct LoginMethods {
  LoginMethodFn server = nullptr;
  LoginMethodFn client = nullptr;
};

// Loads both modules of a kind and finds their login methods; returns false with a message.
bool load_login_methods(const HostOptions& options, const LoginKind& kind, LoginMethods* methods,
                        std::string* error) {
  void* server = load_module(options, kind.serverFile, error);
  void* client = server == nullptr ? nullptr : load_module(options, kind.clientFile, error);
  if (client == nullptr) return false;
  methods->server = reinterpret_cast<LoginMethodFn>(
      module_entry(server, kind.serverFile, kind.serverEntry, error));
  methods->client = methods->server == nullptr
                        ? nullptr
                        : reinterpret_cast<LoginMethodFn>(
                              module_entry(client, kind.clientFile, kind.clientEntry, error));
  return methods->client != nullptr;
}

// Runs the host login of a session: the server side here, the client side in a forked process;
// returns what both sides did.
kovo_host::LoginOutcome host_login(const LoginMethods& methods, uint32_t kovoID) {
  return kovo_host::login_run(kovoID, kovoID, methods.server, methods.client,
                              kovo_host::LoginMode::Processes);
}

// Prints what both sides of a host login did; returns whether both ended with verdict 0.
bool print_host_login(const LoginKind& kind, const kovo_host::LoginOutcome& out) {
  std::printf("  host login: %s (%s) here, %s (%s) in a client process\n", kind.serverEntry,
              kind.serverFile, kind.clientEntry, kind.clientFile);
  auto verdict = [](bool ended, uint32_t v) {
    return ended ? result_text(static_cast<int32_t>(v)) : std::string("none (no MAF_End)");
  };
  std::printf("    server: %s returned %s, verdict %s\n", kind.serverEntry,
              result_text(out.serverResult).c_str(),
              verdict(out.serverEnded, out.serverVerdict).c_str());
  std::printf("    client: %s returned %s, verdict %s\n", kind.clientEntry,
              result_text(out.clientResult).c_str(),
              verdict(out.clientEnded, out.clientVerdict).c_str());
  std::printf("    client process: %lld host blocks left live, %llu bad frees\n",
              static_cast<long long>(out.clientLiveBlocks),
              static_cast<unsigned long long>(out.clientBadFrees));
  std::printf("    host login %s\n", out.success ? "SUCCEEDED" : "FAILED");
  return out.success;
}

// The host's verdict after a login: 0 when it succeeded, else 1.
uint32_t login_verdict(bool success) { return success ? 0 : 1; }

// Prints one SASL step in a line: what was sent, the result and the status word.
void print_step(int index, const char* mechanism, const char* what, int32_t rc,
                uint32_t status) {
  std::printf("  step %d: %s(%s): result %s, status %s\n", index, mechanism, what,
              result_text(rc).c_str(), status_text(status).c_str());
}

// Runs one SASL step of the IPC External mechanism, releasing what it hands out; returns its
// result and the status word.
int32_t ipc_step(SaslMechanismFn mechanism, uint32_t kovoID, const char* authzid,
                 uint32_t length, const void* input, uint32_t* status) {
  uint32_t outLength = 0;
  void* output = nullptr;
  *status = 0;
  const int32_t rc = mechanism(kovoID, authzid, length, input, &outLength, &output, status);
  if (output != nullptr) MAF_Free(output);  // the host owns what the mechanism handed over
  return rc;
}

// Makes the connection of an IPC login: a connected pair of which this process's end is
// registered with the socket layer; fills the peer credential as the host builds it from the
// kernel's view. Returns false with a message.
bool ipc_connection(int fds[2], IpcPeerCredential* cred, std::string* error) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    *error = std::string("cannot make the connection: ") + std::strerror(errno);
    return false;
  }
  ucred peer{};
  socklen_t len = sizeof peer;
  const uint64_t handle = kovo_sal::register_connection(fds[1]);
  if (getsockopt(fds[0], SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
    *error = std::string("SO_PEERCRED failed: ") + std::strerror(errno);
    return false;
  }
  *cred = IpcPeerCredential{};
  cred->magic = IPC_PEER_CREDENTIAL_MAGIC;
  cred->socket = handle;
  cred->ids = {static_cast<uint32_t>(peer.pid), static_cast<uint32_t>(peer.uid),
               static_cast<uint32_t>(peer.gid)};
  return true;
}

// An IPC External login: the bind's first step, the host login, and the final step with the
// login's outcome as the host's verdict; returns 0 when all succeeded, 1 when not, 2 when it
// could not be run.
int run_ipc_login(const HostOptions& options, const std::optional<std::string>& authzid) {
  std::string error;
  LoginMethods methods;
  void* server = nullptr;
  SaslMechanismFn mechanism = nullptr;
  if (load_login_methods(options, kIpcLogin, &methods, &error)) {
    server = load_module(options, kIpcLogin.serverFile, &error);
    mechanism = reinterpret_cast<SaslMechanismFn>(
        module_entry(server, kIpcLogin.serverFile, "SASL_IPCExternal", &error));
  }
  int fds[2] = {-1, -1};
  IpcPeerCredential cred{};
  if (mechanism == nullptr || !ipc_connection(fds, &cred, &error)) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    return 2;
  }
  std::printf("  connection 0x%llX: pid %u, uid %u, gid %u (SO_PEERCRED)\n",
              static_cast<unsigned long long>(cred.socket), cred.ids.pid, cred.ids.uid,
              cred.ids.gid);
  const uint32_t kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(kovoID, METHOD_IPC_EXTERNAL);
  const char* id = authzid ? authzid->c_str() : "";
  uint32_t status = 0;
  int32_t rc = ipc_step(mechanism, kovoID, id, sizeof cred, &cred, &status);
  print_step(1, "SASL_IPCExternal", "peer credential", rc, status);
  bool ok = rc == 0 && (status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0;
  if (ok) {
    const bool login = print_host_login(kIpcLogin, host_login(methods, kovoID));
    uint8_t verdict[4] = {static_cast<uint8_t>(login_verdict(login)), 0, 0, 0};
    rc = ipc_step(mechanism, kovoID, id, sizeof verdict, verdict, &status);
    print_step(2, "SASL_IPCExternal", login ? "verdict 0" : "verdict 1", rc, status);
    ok = login && rc == 0 && (status & KOVO_TRANS_STATUS_SUCCESS) != 0;
  }
  print_session_attributes("  ", kovoID);
  print_session_traces("  ", kovoID);
  kovo_host::session_discard(kovoID);
  kovo_sal::forget_connection(cred.socket);
  close(fds[0]);
  close(fds[1]);
  std::printf("  login %s\n", ok ? "SUCCEEDED" : "FAILED (not as expected)");
  return ok ? 0 : 1;
}

// A Kerberos V5 login in a realm: the bind through kerbsrv.so, then the host login; returns 0
// when both succeeded, 1 when not, 2 when it could not be run.
int run_krb5_login(const HostOptions& options, const kovo_gss::Realm& realm,
                   const std::string& user) {
  std::string error;
  LoginMethods methods;
  kovo_gss::ServerModule module;
  module.name = "SASL_GSSKerberos";
  module.methodId = METHOD_KERBEROS;
  if (load_login_methods(options, kKrb5Login, &methods, &error)) {
    module.handle = load_module(options, kKrb5Login.serverFile, &error);
    module.mechanism = reinterpret_cast<SaslMechanismFn>(
        module_entry(module.handle, kKrb5Login.serverFile, module.name.c_str(), &error));
  }
  if (module.mechanism == nullptr) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    return 2;
  }
  std::printf("  realm %s, service ldap@%s, client %s@%s\n", realm.name.c_str(),
              realm.host.c_str(), user.c_str(), realm.name.c_str());
  const uint32_t kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(kovoID, METHOD_KERBEROS);
  kovo_gss::BindOptions bind;
  bind.user = user;
  // The host login runs once the bind has authenticated the client, before the verdict.
  std::optional<kovo_host::LoginOutcome> login;
  bind.login = [&](uint32_t id) {
    login = host_login(methods, id);
    return login_verdict(login->success);
  };
  kovo_gss::Initiator initiator;
  kovo_gss::BindResult r = kovo_gss::run_bind(module, realm, kovoID, bind, &initiator);
  for (size_t i = 0; i < r.steps.size(); ++i) {
    // The last step of a bind whose login ran is the verdict's: the login came before it.
    if (login && i + 1 == r.steps.size()) print_host_login(kKrb5Login, *login);
    print_step(static_cast<int>(i + 1), module.name.c_str(), r.steps[i].what.c_str(),
               r.steps[i].result, r.steps[i].status);
  }
  if (!r.error.empty()) std::printf("  client: %s\n", r.error.c_str());
  std::printf("  bind %s\n", r.success ? "SUCCEEDED" : "FAILED");
  const bool ok = login && login->success && r.success;
  print_session_attributes("  ", kovoID);
  print_session_traces("  ", kovoID);
  kovo_gss::initiator_release(&initiator);
  kovo_host::session_discard(kovoID);
  std::printf("  login %s\n", ok ? "SUCCEEDED" : "FAILED (not as expected)");
  if (!r.ran) return 2;
  return ok ? 0 : 1;
}

// Runs a Kerberos login in the realm of dir, KOVO_KDC_DIR, or a temporary realm started for
// it, under a heading, once the user is known to be one of the realm's; returns as
// run_krb5_login.
int krb5_login_in_realm(const HostOptions& options, const std::string& dir,
                        const std::string& user) {
  kovo_gss::Realm realm;
  std::string error;
  if (!open_realm(dir, &realm, &error)) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    return 2;
  }
  if (!check_realm_user("login krb5", realm, user)) {
    stop_temporary_realm(&realm);
    return 2;
  }
  print_heading("Kerberos V5 login of " + user);
  const int rc = run_krb5_login(options, realm, user);
  stop_temporary_realm(&realm);
  return rc;
}

// `kovohost login ipc [--authzid u:NAME]`.
int cmd_login_ipc(const HostOptions& options, std::span<char* const> args) {
  std::optional<std::string> authzid;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (std::strcmp(args[i], "--authzid") != 0) return unknown_option("login ipc", args[i]);
    if (!option_value("login ipc", args, &i, &value)) return 2;
    authzid = value;
  }
  print_heading("IPC External login" +
                (authzid ? " with authorization id \"" + *authzid + "\"" : std::string()));
  return run_ipc_login(options, authzid);
}

// `kovohost login krb5 [--user NAME] [--realm DIR]`.
int cmd_login_krb5(const HostOptions& options, std::span<char* const> args) {
  std::string user = "jdoe";
  std::string realmDir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string a = args[i];
    if (a == "--user") {
      if (!option_value("login krb5", args, &i, &user)) return 2;
    } else if (a == "--realm") {
      if (!option_value("login krb5", args, &i, &realmDir)) return 2;
    } else {
      return unknown_option("login krb5", a.c_str());
    }
  }
  return krb5_login_in_realm(options, realmDir, user);
}

// The IPC External part of the demo's logins: a trusted peer naming a user; returns 0 when the
// bind and the login succeeded.
int demo_login_ipc(const HostOptions& options, DemoTally* tally) {
  print_heading("IPC External login, trusted peer, authorization id \"u:jdoe\"");
  const int rc = run_ipc_login(options, std::string("u:jdoe"));
  tally->count(rc);
  print_part_end("login ipc", rc,
                 "ipcextsrv.so authenticated the peer by its credentials, mapped it to jdoe's "
                 "directory entry, and the two modules proved to each other over the host's "
                 "login channel that they share the provider's partition key");
  return rc;
}

// The Kerberos V5 part of the demo's logins: jdoe's bind and login; returns 0 when both
// succeeded.
int demo_login_krb5(const HostOptions& options, DemoTally* tally) {
  const int rc = krb5_login_in_realm(options, "", "jdoe");
  tally->count(rc);
  print_part_end("login krb5", rc,
                 "the server module authenticated jdoe through the KDC, mapped him to his "
                 "directory entry, and the two modules proved to each other that they share "
                 "the provider's partition key");
  return rc;
}

}  // namespace

extern const KovoCommand kLoginIpcCommand = {
    "login ipc", "[--authzid u:NAME]",
    "an IPC External bind through ipcextsrv.so with the host login between LSM000002B1 and "
    "ipcextcli.so's LCM000002B1 (the client side in another process) before its final step",
    cmd_login_ipc, demo_login_ipc};

extern const KovoCommand kLoginKrb5Command = {
    "login krb5", "[--user NAME] [--realm DIR]",
    "a Kerberos V5 bind through kerbsrv.so with the host login between LSM000002B4 and "
    "kerbcli.so's LCM000002B4 (the client side in another process) before its verdict",
    cmd_login_krb5, demo_login_krb5};
