// Shared by the host-login tests through the loaded modules: loading a module and finding its
// exports, a connection of this process with the peer credential the host builds for it, and
// attribute bytes.
#pragma once

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/kovo_host.h"
#include "ipc/ipc_peer_credential.h"
#include "sal/kovo_sal.h"

namespace login_test {

using kovo_host::Bytes;

// Loads a module by file name from a folder; fails the test when it cannot be loaded.
inline void* loadModule(const std::string& dir, const char* file) {
  const std::string path = dir + "/" + file;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(module, nullptr) << dlerror();
  return module;
}

// Finds an export under its version tag; null (and a failed expectation) when missing.
inline void* entry(void* module, const char* name, const char* tag) {
  void* e = module == nullptr ? nullptr : dlvsym(module, name, tag);
  EXPECT_NE(e, nullptr) << name << "@" << tag;
  return e;
}

// A connection of this process registered with the socket layer, and the peer credential the
// host builds for it from the kernel's view (SO_PEERCRED).
struct Connection {
  int fds[2] = {-1, -1};
  IpcPeerCredential credential = {};

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Forgets the connection and closes both ends.
  ~Connection() {
    if (credential.socket != 0) kovo_sal::forget_connection(credential.socket);
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // Connects and fills the credential; returns false when any of it fails.
  bool open() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    ucred kernel = {};
    socklen_t size = sizeof kernel;
    if (getsockopt(fds[0], SOL_SOCKET, SO_PEERCRED, &kernel, &size) != 0) return false;
    credential.magic = IPC_PEER_CREDENTIAL_MAGIC;
    credential.socket = kovo_sal::register_connection(fds[1]);
    credential.ids = {static_cast<uint32_t>(kernel.pid), static_cast<uint32_t>(kernel.uid),
                      static_cast<uint32_t>(kernel.gid)};
    return credential.socket != 0;
  }
  // The credential's 32 bytes.
  Bytes bytes() const {
    Bytes b(sizeof credential);
    std::memcpy(b.data(), &credential, sizeof credential);
    return b;
  }
};

// A u32 as attribute bytes.
inline Bytes u32Bytes(uint32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

}  // namespace login_test
