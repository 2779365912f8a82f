// The login channel of a host login: each method handle is one side (server or client) of an
// AF_UNIX SOCK_SEQPACKET pair and is bound to a session. Every MAF_Write is one packet, so a
// read returns exactly one message and a short message shows as a short length. MAF_End
// records the side's verdict and sends it to the peer as an end packet, so that a waiting
// peer stops at once and a side in another process can be judged.
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host/host_state.h"

using namespace kovo_host;
using namespace kovo_host::detail;

namespace {

constexpr uint64_t kHandleMagic = 0x4B4F564F4D414648ull;  // "KOVOMAFH"
constexpr uint8_t kPacketData = 1;
constexpr uint8_t kPacketEnd = 2;
constexpr int kSocketBuffer = 1 << 20;
constexpr uint64_t kMaxMessage = 256 * 1024;

}  // namespace

// One side of a login run.
struct KovoMethodHandle {
  uint64_t magic;
  int fd;
  uint32_t kovoID;
  uint32_t timeoutMs;
  bool begun;
  bool ended;
  uint32_t verdict;
  bool peerEnded;      // an end packet of the peer was received
  uint32_t peerVerdict;
  Op failOp = Op::Count;  // a channel call armed to fail (channel_fail_call), Op::Count: none
  uint32_t failIn = 0;    // calls of failOp until the failing one, 0: none armed
  int32_t failCode = 0;
};

struct kovo_host::Login {
  KovoMethodHandle server;
  KovoMethodHandle client;
};

namespace {

// Returns the handle when it is a live one, else null.
KovoMethodHandle* checked(MethodHandle handle) {
  return handle != nullptr && handle->magic == kHandleMagic ? handle : nullptr;
}

// Sends one packet of the given type; returns 0, -1637 for a message the channel cannot
// carry, -1647 when the peer is gone or the send fails.
int32_t send_packet(KovoMethodHandle* h, uint8_t type, const void* bytes, uint64_t length) {
  if (h->fd < 0) return KOVO_ERR_FAILURE;
  if (length > kMaxMessage) return KOVO_ERR_BAD_LENGTH;
  iovec iov[2] = {{&type, 1}, {const_cast<void*>(bytes), static_cast<size_t>(length)}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = length == 0 ? 1 : 2;
  ssize_t n;
  do {
    n = sendmsg(h->fd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EMSGSIZE ? KOVO_ERR_BAD_LENGTH : KOVO_ERR_FAILURE;
  return 0;
}

// Receives one packet into buffer (room bytes); returns the payload length through *got and
// its type, or a negative code: -1647 for a timeout, a closed peer or a failed receive.
int32_t recv_packet(KovoMethodHandle* h, void* buffer, uint64_t room, uint64_t* got,
                    uint8_t* type, bool* truncated, int timeoutMs) {
  if (h->fd < 0) return KOVO_ERR_FAILURE;
  pollfd p{h->fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return KOVO_ERR_FAILURE;
  iovec iov[2] = {{type, 1}, {buffer, static_cast<size_t>(room)}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = room == 0 ? 1 : 2;
  // A peer that closed with packets of ours unread reports ECONNRESET once; what it sent
  // before closing is still queued behind that report.
  ssize_t n;
  int resets = 0;
  do {
    n = recvmsg(h->fd, &msg, MSG_DONTWAIT);
  } while (n < 0 && (errno == EINTR || (errno == ECONNRESET && ++resets < 3)));
  if (n <= 0) return KOVO_ERR_FAILURE;  // 0: the peer closed its end
  *got = static_cast<uint64_t>(n - 1);
  *truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  return 0;
}

// Reads one message of the peer into buffer (room in *length); returns 0 and the length,
// -1637 (length = room) for a message longer than the room, -1647 when the peer ended the
// login, closed its end or did not answer in time.
int32_t read_message(KovoMethodHandle* h, uint64_t* length, void* buffer) {
  uint64_t room = *length;
  uint64_t got = 0;
  uint8_t type = 0;
  bool truncated = false;
  int32_t rc = recv_packet(h, buffer, room, &got, &type, &truncated,
                           static_cast<int>(h->timeoutMs));
  *length = 0;
  if (rc != 0) return rc;
  if (type == kPacketEnd) {
    h->peerEnded = true;
    if (got >= 4 && room >= 4) std::memcpy(&h->peerVerdict, buffer, 4);
    return KOVO_ERR_FAILURE;
  }
  if (type != kPacketData) return KOVO_ERR_FAILURE;
  if (truncated) {
    *length = room;
    return KOVO_ERR_BAD_LENGTH;
  }
  *length = got;
  return 0;
}

// Counts a message call of op on the handle against its armed failure; returns the armed code
// for the failing call, else 0.
int32_t take_channel_failure(KovoMethodHandle* h, Op op) {
  if (h == nullptr || h->failIn == 0 || h->failOp != op) return 0;
  if (--h->failIn != 0) return 0;
  return h->failCode;
}

// Checks the common preconditions of a message call; returns 0 or -1643.
int32_t ready_for_messages(KovoMethodHandle* h) {
  return h != nullptr && h->begun && !h->ended ? 0 : KOVO_ERR_BAD_ARGUMENT;
}

// Drains pending packets of a side (without waiting) to learn an end packet of its peer.
void drain_for_end(KovoMethodHandle* h) {
  uint8_t buffer[16];
  for (;;) {
    uint64_t got = 0;
    uint8_t type = 0;
    bool truncated = false;
    if (recv_packet(h, buffer, sizeof buffer, &got, &type, &truncated, 0) != 0) return;
    if (type == kPacketEnd && got >= 4) {
      h->peerEnded = true;
      std::memcpy(&h->peerVerdict, buffer, 4);
    }
  }
}

// What a client side run in a child process reports back to the host.
struct ChildReport {
  int32_t result;
  int64_t liveBlocks;
  uint64_t badFrees;
};

}  // namespace

// Opens this side of the login run; returns 0, or -1643 when already begun or ended.
extern "C" int32_t MAF_Begin(MethodHandle handle) {
  if (int32_t rc = enter(Op::Begin); rc != 0) return rc;
  KovoMethodHandle* h = checked(handle);
  if (h == nullptr || h->begun || h->ended) return KOVO_ERR_BAD_ARGUMENT;
  h->begun = true;
  return 0;
}

// Receives one message; see read_message. -1643 for a bad argument or a side not begun.
extern "C" int32_t MAF_Read(MethodHandle handle, uint64_t* length, void* buffer) {
  if (int32_t rc = enter(Op::Read); rc != 0) return rc;
  KovoMethodHandle* h = checked(handle);
  if (int32_t rc = take_channel_failure(h, Op::Read); rc != 0) return rc;
  if (ready_for_messages(h) != 0 || length == nullptr || (*length != 0 && buffer == nullptr)) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  return read_message(h, length, buffer);
}

// Sends one message; returns 0, -1643 for a bad argument, -1637 for a message the channel
// cannot carry, -1647 when the peer is gone.
extern "C" int32_t MAF_Write(MethodHandle handle, uint64_t length, const void* bytes) {
  if (int32_t rc = enter(Op::Write); rc != 0) return rc;
  KovoMethodHandle* h = checked(handle);
  if (int32_t rc = take_channel_failure(h, Op::Write); rc != 0) return rc;
  if (ready_for_messages(h) != 0 || (length != 0 && bytes == nullptr)) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  return send_packet(h, kPacketData, bytes, length);
}

// Sends one message and receives the answer; results as MAF_Write, then MAF_Read.
extern "C" int32_t MAF_WriteRead(MethodHandle handle, uint64_t sendLength, const void* sendBytes,
                                 uint64_t* receiveLength, void* receiveBuffer) {
  if (int32_t rc = enter(Op::WriteRead); rc != 0) return rc;
  KovoMethodHandle* h = checked(handle);
  if (int32_t rc = take_channel_failure(h, Op::WriteRead); rc != 0) return rc;
  if (ready_for_messages(h) != 0 || (sendLength != 0 && sendBytes == nullptr) ||
      receiveLength == nullptr || (*receiveLength != 0 && receiveBuffer == nullptr)) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  if (int32_t rc = send_packet(h, kPacketData, sendBytes, sendLength); rc != 0) return rc;
  return read_message(h, receiveLength, receiveBuffer);
}

// Ends this side with its verdict and tells the peer; returns 0, or -1643 when already ended.
extern "C" int32_t MAF_End(MethodHandle handle, uint32_t verdict, void* reserved,
                           uint64_t reservedLength) {
  if (int32_t rc = enter(Op::End); rc != 0) return rc;
  KovoMethodHandle* h = checked(handle);
  if (h == nullptr || h->ended) return KOVO_ERR_BAD_ARGUMENT;
  h->ended = true;
  h->verdict = verdict;
  send_packet(h, kPacketEnd, &verdict, sizeof verdict);  // a gone peer needs no news
  return 0;
}

// Reads an attribute of the side's session (room in *length); results as KOVO_GetAttribute.
extern "C" int32_t MAF_GetAttribute(MethodHandle handle, uint32_t attribute, uint32_t reserved,
                                    uint64_t* length, void* buffer) {
  if (int32_t rc = enter(Op::MafGetAttribute, attribute); rc != 0) return rc;
  KovoMethodHandle* h = checked(handle);
  if (h == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  return read_attribute(h->kovoID, attribute, length, buffer);
}

namespace kovo_host {

// Creates a login over a fresh socket pair.
Login* login_create(uint32_t serverSession, uint32_t clientSession) {
  if (!session_exists(serverSession) || !session_exists(clientSession)) return nullptr;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  for (int fd : fds) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  }
  auto* login = new Login{};
  login->server = KovoMethodHandle{kHandleMagic, fds[0], serverSession, 30000, false, false, 0, false, 0};
  login->client = KovoMethodHandle{kHandleMagic, fds[1], clientSession, 30000, false, false, 0, false, 0};
  return login;
}

// Closes both sides and releases the login.
void login_destroy(Login* login) {
  if (login == nullptr) return;
  for (KovoMethodHandle* h : {&login->server, &login->client}) {
    if (h->fd >= 0) close(h->fd);
    h->fd = -1;
    h->magic = 0;
  }
  delete login;
}

// Returns the server side's handle.
MethodHandle login_server(Login* login) { return &login->server; }

// Returns the client side's handle.
MethodHandle login_client(Login* login) { return &login->client; }

// Sets the read timeout of both sides.
void login_set_timeout_ms(Login* login, uint32_t milliseconds) {
  login->server.timeoutMs = milliseconds;
  login->client.timeoutMs = milliseconds;
}

// Arms the nth call of op on the handle to fail with code (nth 0: disarms).
void channel_fail_call(MethodHandle handle, Op op, uint32_t nth, int32_t code) {
  KovoMethodHandle* h = checked(handle);
  if (h == nullptr) return;
  h->failOp = op;
  h->failIn = nth;
  h->failCode = code;
}

// Judges the login by both sides' verdicts.
LoginOutcome login_judge(Login* login) {
  LoginOutcome out{};
  drain_for_end(&login->server);
  drain_for_end(&login->client);
  out.serverEnded = login->server.ended || login->client.peerEnded;
  out.serverVerdict = login->server.ended ? login->server.verdict : login->client.peerVerdict;
  out.clientEnded = login->client.ended || login->server.peerEnded;
  out.clientVerdict = login->client.ended ? login->client.verdict : login->server.peerVerdict;
  out.success = out.serverEnded && out.clientEnded && out.serverVerdict == 0 &&
                out.clientVerdict == 0;
  return out;
}

// Runs both sides of a login and judges it.
LoginOutcome login_run(uint32_t serverSession, uint32_t clientSession, const LoginSide& server,
                       const LoginSide& client, LoginMode mode) {
  LoginOutcome out{};
  Login* login = login_create(serverSession, clientSession);
  if (login == nullptr) {
    out.serverResult = out.clientResult = KOVO_ERR_FAILURE;
    return out;
  }
  int32_t clientResult = KOVO_ERR_FAILURE;
  int32_t serverResult;
  int64_t childLive = 0;
  uint64_t childBadFrees = 0;
  if (mode == LoginMode::Threads) {
    std::thread side([&] { clientResult = client(&login->client); });
    serverResult = server(&login->server);
    side.join();
  } else {
    int report[2];
    if (pipe(report) != 0) {
      login_destroy(login);
      out.serverResult = out.clientResult = KOVO_ERR_FAILURE;
      return out;
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      close(login->server.fd);
      login->server.fd = -1;
      AllocStats before = alloc_stats();
      ChildReport r{client(&login->client), 0, 0};
      AllocStats after = alloc_stats();
      r.liveBlocks = static_cast<int64_t>(after.live) - static_cast<int64_t>(before.live);
      r.badFrees = after.badFrees - before.badFrees;
      close(login->client.fd);
      (void)!write(report[1], &r, sizeof r);
      _exit(0);
    }
    close(report[1]);
    close(login->client.fd);  // the server sees the client's end when the child exits
    login->client.fd = -1;
    serverResult = child < 0 ? KOVO_ERR_FAILURE : server(&login->server);
    if (child > 0) {
      ChildReport r{KOVO_ERR_FAILURE, 0, 0};
      ssize_t n;
      do {
        n = read(report[0], &r, sizeof r);
      } while (n < 0 && errno == EINTR);
      if (n != sizeof r) r = ChildReport{KOVO_ERR_FAILURE, 0, 0};
      clientResult = r.result;
      childLive = r.liveBlocks;
      childBadFrees = r.badFrees;
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close(report[0]);
  }
  out = login_judge(login);
  out.serverResult = serverResult;
  out.clientResult = clientResult;
  out.clientLiveBlocks = childLive;
  out.clientBadFrees = childBadFrees;
  login_destroy(login);
  return out;
}

}  // namespace kovo_host
