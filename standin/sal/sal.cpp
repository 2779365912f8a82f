// The stand-in socket layer: SAL_SktGetOption answers, for a connection made through this
// layer, the {pid, uid, gid} of the process that made it, as they were at that moment.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

#include "sal/kovo_sal.h"

namespace {

struct Connection {
  int fd;
  uint32_t ids[3];  // pid, uid, gid
};

struct Layer {
  std::mutex mutex;
  uint64_t next = 0x5A10001;
  std::map<uint64_t, Connection> connections;
  bool failNext = false;
  int32_t failCode = 0;
  uint64_t queries = 0;
};

// Returns the process-wide socket layer.
Layer& layer() {
  static Layer l;
  return l;
}

}  // namespace

// Answers the 12-byte credential record of a connection at level 0xFFFF, option 0x1009;
// returns 0 and length 12, or a non-zero code of kovo_sal.
extern "C" int32_t SAL_SktGetOption(uint64_t socket, int32_t level, int32_t option, void* buffer,
                                    uint64_t* length) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  ++l.queries;
  if (l.failNext) {
    l.failNext = false;
    return l.failCode;
  }
  if (level != SAL_LEVEL_SOCKET || option != SAL_OPT_PEER_CREDENTIALS) {
    return kovo_sal::SAL_ERR_NO_OPTION;
  }
  if (buffer == nullptr || length == nullptr || *length < SAL_PEER_CREDENTIALS_SIZE) {
    return kovo_sal::SAL_ERR_BAD_BUFFER;
  }
  auto it = l.connections.find(socket);
  if (it == l.connections.end()) return kovo_sal::SAL_ERR_NO_CONNECTION;
  std::memcpy(buffer, it->second.ids, SAL_PEER_CREDENTIALS_SIZE);
  *length = SAL_PEER_CREDENTIALS_SIZE;
  return 0;
}

namespace kovo_sal {

// Registers a connected socket with this process's credentials of now.
uint64_t register_connection(int fd) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  uint64_t handle = l.next++;
  l.connections[handle] = Connection{
      fd, {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(geteuid()),
           static_cast<uint32_t>(getegid())}};
  return handle;
}

// Connects to an AF_UNIX stream address and registers the connection.
uint64_t connect_unix(const char* path, int* fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof addr.sun_path) {
    errno = EINVAL;
    return 0;
  }
  std::memcpy(addr.sun_path, path, n);
  if (path[0] == '@') addr.sun_path[0] = '\0';
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int e = errno;
    close(s);
    errno = e;
    return 0;
  }
  if (fd != nullptr) *fd = s;
  return register_connection(s);
}

// Returns the socket of a connection.
int socket_of(uint64_t handle) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  auto it = l.connections.find(handle);
  return it == l.connections.end() ? -1 : it->second.fd;
}

// Forgets a connection.
bool forget_connection(uint64_t handle) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.connections.erase(handle) == 1;
}

// Replaces a connection's recorded credentials.
bool set_credentials(uint64_t handle, uint32_t pid, uint32_t uid, uint32_t gid) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  auto it = l.connections.find(handle);
  if (it == l.connections.end()) return false;
  it->second.ids[0] = pid;
  it->second.ids[1] = uid;
  it->second.ids[2] = gid;
  return true;
}

// Makes the next query fail with code.
void fail_next(int32_t code) {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  l.failNext = true;
  l.failCode = code;
}

// Returns the number of queries so far.
uint64_t query_count() {
  Layer& l = layer();
  std::lock_guard lock(l.mutex);
  return l.queries;
}

}  // namespace kovo_sal
