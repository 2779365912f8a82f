// The peer credential of a local IPC connection: the 32-byte record the host builds for an
// IPC External bind (its first input, and session attribute 6), the 12-byte {pid, uid, gid}
// triple inside it, and the trust test on such a triple.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The {pid, uid, gid} triple of a connection's peer, integers in host byte order. Bytes 16..27
// of an IpcPeerCredential form one; the socket layer's credential answer has the same layout.
struct IpcPeerIds {
  uint32_t pid;  // peer process id
  uint32_t uid;  // peer user id; IPC_PEER_UID_UNKNOWN when the host could not learn it
  uint32_t gid;  // peer group id
};

// The peer credential the host builds from a local connection, integers in host byte order.
struct IpcPeerCredential {
  uint32_t magic;      // IPC_PEER_CREDENTIAL_MAGIC
  uint32_t reserved0;  // not read
  uint64_t socket;     // the connection, as the client module's socket layer names it
  IpcPeerIds ids;      // the peer's pid, uid and gid
  uint32_t reserved1;  // not read
};

}  // extern "C"

// Magic of an IpcPeerCredential, compared as a host-order u32 (bytes 00 43 50 49 on x86-64).
inline constexpr uint32_t IPC_PEER_CREDENTIAL_MAGIC = 0x49504300;
// A peer uid the host could not learn.
inline constexpr uint32_t IPC_PEER_UID_UNKNOWN = 0xFFFFFFFF;
// Size of the record as the host hands it over and as attribute 6 stores it.
inline constexpr uint32_t IPC_PEER_CREDENTIAL_SIZE = 32;

static_assert(sizeof(IpcPeerIds) == 12);
static_assert(offsetof(IpcPeerIds, pid) == 0);
static_assert(offsetof(IpcPeerIds, uid) == 4);
static_assert(offsetof(IpcPeerIds, gid) == 8);
static_assert(sizeof(IpcPeerCredential) == IPC_PEER_CREDENTIAL_SIZE);
static_assert(offsetof(IpcPeerCredential, magic) == 0);
static_assert(offsetof(IpcPeerCredential, reserved0) == 4);
static_assert(offsetof(IpcPeerCredential, socket) == 8);
static_assert(offsetof(IpcPeerCredential, ids) == 16);
static_assert(offsetof(IpcPeerCredential, ids) + offsetof(IpcPeerIds, uid) == 20);
static_assert(offsetof(IpcPeerCredential, ids) + offsetof(IpcPeerIds, gid) == 24);
static_assert(offsetof(IpcPeerCredential, reserved1) == 28);

// Tells whether a peer runs under this process's own user and group, this process running
// with unchanged effective ids and the peer's uid being known; returns 1 if so, else 0.
int ipcPeerIsTrusted(const IpcPeerIds* ids);
