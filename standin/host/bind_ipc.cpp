// `kovohost bind ipc`: a whole IPC External bind for real. A client process (forked, and
// switched to another uid/gid on request) connects over an AF_UNIX socket through the socket
// layer; the host takes the peer's credentials from the kernel (SO_PEERCRED), builds the
// IpcPeerCredential, and drives the loaded ipcextsrv.so's SASL_IPCExternal through both steps.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "commands.h"
#include "host/kovo_host.h"
#include "ipc/ipc_peer_credential.h"
#include "sal/kovo_sal.h"

namespace {

constexpr const char* kModule = "ipcextsrv.so";
constexpr int kWaitMs = 10000;

// What one IPC bind is asked to do.
struct IpcBind {
  std::optional<std::string> authzid;  // passed to the mechanism; none gives ""
  bool switchIds = false;              // the client switches to uid/gid before connecting
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// A forked client connected to the host's listening socket.
struct Client {
  pid_t pid = -1;
  int conn = -1;  // the host's end of the connection
};

// Runs in the forked client: switches ids when asked, connects through the socket layer,
// tells the host its connection handle and waits until the host closes. Never returns.
[[noreturn]] void client_main(const std::string& address, const IpcBind& bind) {
  if (bind.switchIds) {
    if (setgroups(0, nullptr) != 0 || setgid(bind.gid) != 0 || setuid(bind.uid) != 0) {
      std::fprintf(stderr, "kovohost client: cannot switch to uid %u gid %u: %s\n", bind.uid,
                   bind.gid, std::strerror(errno));
      _exit(3);
    }
  }
  int fd = -1;
  uint64_t handle = kovo_sal::connect_unix(address.c_str(), &fd);
  if (handle == 0) {
    std::fprintf(stderr, "kovohost client: cannot connect: %s\n", std::strerror(errno));
    _exit(4);
  }
  if (write(fd, &handle, sizeof handle) != sizeof handle) _exit(5);
  char byte;
  while (read(fd, &byte, 1) > 0) {
  }
  _exit(0);
}

// Creates a listening socket on a fresh abstract address; returns it (or -1) and the address.
int listen_socket(std::string* address) {
  static int serial = 0;
  *address = "@kovohost-ipc-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, address->data(), address->size());
  addr.sun_path[0] = '\0';
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address->size());
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 1) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Waits until fd is readable; returns whether it became so in time.
bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, kWaitMs);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// Forks the client and accepts its connection; returns false with a message on failure.
bool start_client(const IpcBind& bind, Client* client, std::string* error) {
  std::string address;
  int listener = listen_socket(&address);
  if (listener < 0) {
    *error = std::string("cannot listen: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  client->pid = fork();
  if (client->pid == 0) {
    close(listener);
    client_main(address, bind);
  }
  if (client->pid < 0) {
    *error = std::string("cannot fork the client: ") + std::strerror(errno);
    close(listener);
    return false;
  }
  if (wait_readable(listener)) client->conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (client->conn < 0) {
    *error = "the client did not connect";
    return false;
  }
  return true;
}

// Closes the connection and reaps the client; returns its exit status.
int stop_client(Client* client) {
  if (client->conn >= 0) close(client->conn);
  client->conn = -1;
  int status = 0;
  if (client->pid > 0) {
    while (waitpid(client->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  client->pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Builds the peer credential from the kernel's view of the connection and the client's
// socket-layer handle; returns false with a message on failure.
bool peer_credential(const Client& client, IpcPeerCredential* cred, std::string* error) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(client.conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
    *error = std::string("SO_PEERCRED failed: ") + std::strerror(errno);
    return false;
  }
  uint64_t handle = 0;
  if (!wait_readable(client.conn) || read(client.conn, &handle, sizeof handle) != sizeof handle) {
    *error = "the client did not send its connection handle";
    return false;
  }
  *cred = IpcPeerCredential{};
  cred->magic = IPC_PEER_CREDENTIAL_MAGIC;
  cred->socket = handle;
  cred->ids.pid = static_cast<uint32_t>(peer.pid);
  cred->ids.uid = static_cast<uint32_t>(peer.uid);
  cred->ids.gid = static_cast<uint32_t>(peer.gid);
  return true;
}

// Runs one SASL step and prints it; returns the mechanism's result.
int32_t sasl_step(SaslMechanismFn mech, int step, uint32_t kovoID, const char* authzid,
                  uint32_t length, const void* input, uint32_t* status) {
  uint32_t outLength = 0;
  void* output = nullptr;
  *status = 0;
  int32_t rc = mech(kovoID, authzid, length, input, &outLength, &output, status);
  std::printf("  step %d: SASL_IPCExternal(session %u, authzid \"%s\", %u-byte input)\n", step,
              kovoID, authzid, length);
  std::printf("    result:  %s\n", result_text(rc).c_str());
  std::printf("    status:  %s\n", status_text(*status).c_str());
  print_output("    ", outLength, output);
  if (output != nullptr) MAF_Free(output);  // the host owns what the mechanism handed over
  return rc;
}

// Runs one whole IPC External bind and prints it; returns 0 when the bind succeeded, 1 when
// the mechanism refused it, 2 when the bind could not be run.
int run_ipc_bind(const HostOptions& options, const IpcBind& bind) {
  std::string error;
  void* module = load_module(options, kModule, &error);
  auto mech = module == nullptr ? nullptr
                                : reinterpret_cast<SaslMechanismFn>(
                                      module_entry(module, kModule, "SASL_IPCExternal", &error));
  if (mech == nullptr) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    return 2;
  }
  if (bind.switchIds && geteuid() != 0 && (bind.uid != geteuid() || bind.gid != getegid())) {
    std::fprintf(stderr, "kovohost: switching the client to uid %u gid %u needs root\n", bind.uid,
                 bind.gid);
    return 2;
  }
  Client client;
  IpcPeerCredential cred{};
  if (!start_client(bind, &client, &error) || !peer_credential(client, &cred, &error)) {
    int exitStatus = stop_client(&client);
    std::fprintf(stderr, "kovohost: %s (client exit status %d)\n", error.c_str(), exitStatus);
    return 2;
  }
  std::printf("  this process:  pid %d, uid %u, gid %u\n", static_cast<int>(getpid()),
              static_cast<unsigned>(getuid()), static_cast<unsigned>(getgid()));
  std::printf("  client peer:   pid %u, uid %u, gid %u (SO_PEERCRED), connection 0x%llX\n",
              cred.ids.pid, cred.ids.uid, cred.ids.gid,
              static_cast<unsigned long long>(cred.socket));

  auto allocBefore = kovo_host::alloc_stats();
  uint32_t kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(kovoID, METHOD_IPC_EXTERNAL);
  const char* authzid = bind.authzid ? bind.authzid->c_str() : "";
  uint32_t status = 0;
  int32_t rc = sasl_step(mech, 1, kovoID, authzid, sizeof cred, &cred, &status);
  bool authenticated = rc == 0 && (status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0;
  bool success = false;
  print_session_attributes("    ", kovoID);
  if (authenticated) {
    // The login sequence (the proof exchange between the login methods) is not run by this
    // command: the host lets the mechanism's second step end the bind.
    uint8_t verdict[4] = {0, 0, 0, 0};
    std::printf("  login sequence: not run by this command (kovohost login ipc runs it)\n");
    rc = sasl_step(mech, 2, kovoID, authzid, sizeof verdict, verdict, &status);
    success = rc == 0 && (status & KOVO_TRANS_STATUS_SUCCESS) != 0;
    std::optional<uint32_t> state = kovo_host::attribute_u32(kovoID, KOVO_ATTR_USER_IDENTITY_NUMBER);
    std::printf("    login state now %s\n",
                !state ? "absent"
                : *state == KOVO_LOGIN_STATE_COMPLETE ? "5 (login complete)"
                                                      : std::to_string(*state).c_str());
  }
  print_session_traces("  ", kovoID);
  kovo_host::session_discard(kovoID);
  auto allocAfter = kovo_host::alloc_stats();
  print_host_blocks("  ", allocAfter.allocations - allocBefore.allocations,
                    allocAfter.live - allocBefore.live, allocAfter.badFrees - allocBefore.badFrees);
  stop_client(&client);
  std::printf("  bind %s\n", success ? "SUCCEEDED" : "FAILED (not as expected)");
  return success ? 0 : 1;
}

// Parses an unsigned decimal id; returns false when it is not one.
bool parse_id(const char* text, uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFEul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// `kovohost bind ipc [--authzid u:NAME] [--as-uid UID --as-gid GID]`.
int cmd_bind_ipc(const HostOptions& options, std::span<char* const> args) {
  IpcBind bind;
  bool haveUid = false, haveGid = false;
  const char* command = "bind ipc";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    if (a == "--authzid") {
      if (!option_value(command, args, &i, &value)) return 2;
      bind.authzid = value;
    } else if (a == "--as-uid" || a == "--as-gid") {
      if (!option_value(command, args, &i, &value)) return 2;
      bool uid = a == "--as-uid";
      if (!parse_id(value.c_str(), uid ? &bind.uid : &bind.gid)) {
        std::fprintf(stderr, "kovohost bind ipc: %s takes a decimal %s, not '%s'\n", a.c_str(),
                     uid ? "user id" : "group id", value.c_str());
        return 2;
      }
      (uid ? haveUid : haveGid) = true;
    } else {
      return unknown_option(command, a.c_str());
    }
  }
  if (haveUid != haveGid) {
    std::fprintf(stderr, "kovohost bind ipc: --as-uid and --as-gid go together\n");
    return 2;
  }
  bind.switchIds = haveUid;
  print_heading("IPC External bind" + (bind.authzid ? " with authorization id \"" + *bind.authzid + "\"" : std::string()) +
                (bind.switchIds ? " as uid " + std::to_string(bind.uid) + " gid " + std::to_string(bind.gid) : std::string()));
  return run_ipc_bind(options, bind);
}

// The IPC part of `kovohost demo`: a trusted peer with an authorization id of a user and of no
// user, without one, and an untrusted peer under another uid (when this process may switch
// to it); returns 0 when all succeeded.
int demo_bind_ipc(const HostOptions& options, DemoTally* tally) {
  struct Case {
    const char* title;
    IpcBind bind;
  };
  const Case cases[] = {
      {"IPC External bind, trusted peer (same uid/gid as the host), authorization id \"u:jdoe\"",
       {std::string("u:jdoe"), false, 0, 0}},
      {"IPC External bind, trusted peer, authorization id of no user \"u:nobody\" (falls back to Guest)",
       {std::string("u:nobody"), false, 0, 0}},
      {"IPC External bind, trusted peer, no authorization id (binds as the domain controller)",
       {std::nullopt, false, 0, 0}},
      {"IPC External bind, untrusted peer: client switched to uid 1001 gid 1001 (mapped by uidNumber/gidNumber)",
       {std::nullopt, true, 1001, 1001}},
  };
  int worst = 0;
  bool untrusted = false;
  for (const Case& c : cases) {
    print_heading(c.title);
    if (c.bind.switchIds && geteuid() != 0) {
      std::printf("  skipped: switching the client to another uid needs root\n");
      continue;
    }
    int rc = run_ipc_bind(options, c.bind);
    tally->count(rc);
    untrusted = untrusted || c.bind.switchIds;
    if (rc > worst) worst = rc;
  }
  print_part_end("bind ipc", worst,
                 std::string("ipcextsrv.so took each client's identity from the kernel's peer "
                             "credentials of its connection and bound a trusted peer as the user "
                             "its authorization id names, as Guest for a name of no user and as "
                             "the domain controller without one") +
                     (untrusted ? ", and an untrusted peer as the user its uid and gid map to"
                                : ""));
  return worst;
}

}  // namespace

extern const KovoCommand kBindIpcCommand = {
    "bind ipc", "[--authzid u:NAME] [--as-uid UID --as-gid GID]",
    "an IPC External bind through ipcextsrv.so with a real client process", cmd_bind_ipc,
    demo_bind_ipc};
