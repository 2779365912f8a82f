// The trust test on a peer's ids: the peer must run as this very process's user and group.
#include <unistd.h>

#include "ipc/ipc_peer_credential.h"

// Returns 1 when the peer's uid is known, this process runs with its real ids as effective
// ids, and the peer's uid and gid are this process's real ones; else 0. The pid is not read.
int ipcPeerIsTrusted(const IpcPeerIds* ids) {
  if (ids == nullptr || ids->uid == IPC_PEER_UID_UNKNOWN) return 0;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (uid != geteuid() || gid != getegid()) return 0;
  return ids->uid == static_cast<uint32_t>(uid) && ids->gid == static_cast<uint32_t>(gid) ? 1 : 0;
}
