// The trust test on a peer's ids: only this process's own real uid and gid, with unchanged
// effective ids, are trusted; the pid plays no part.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ipc/ipc_peer_credential.h"

namespace {

struct TrustCase {
  const char* what;
  IpcPeerIds ids;
  int trusted;
};

TEST(IpcPeerTrust, OnlyOwnUidAndGid) {
  const uint32_t uid = getuid();
  const uint32_t gid = getgid();
  const TrustCase cases[] = {
      {"own ids", {static_cast<uint32_t>(getpid()), uid, gid}, 1},
      {"own ids, another pid", {1, uid, gid}, 1},
      {"own ids, pid 0", {0, uid, gid}, 1},
      {"another gid", {1, uid, gid + 1}, 0},
      {"another uid", {1, uid + 1, gid}, 0},
      {"unknown uid", {1, IPC_PEER_UID_UNKNOWN, gid}, 0},
      {"unknown uid, own gid 0xFFFFFFFF", {1, IPC_PEER_UID_UNKNOWN, 0xFFFFFFFF}, 0},
  };
  for (const TrustCase& c : cases) EXPECT_EQ(ipcPeerIsTrusted(&c.ids), c.trusted) << c.what;
}

// Runs check in a forked child whose effective ids differ from its real ones; returns the
// child's exit status.
int inChildWithChangedIds(bool changeUid, int (*check)()) {
  const pid_t child = fork();
  if (child == 0) {
    // Real ids stay, effective ids become nobody's.
    const int rc = changeUid ? setresuid(getuid(), 65534, getuid())
                             : setresgid(getgid(), 65534, getgid());
    if (rc != 0) _exit(100);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Exit status 0 when even the process's own real ids are not trusted.
int ownRealIdsUntrusted() {
  const IpcPeerIds ids = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(getuid()),
                          static_cast<uint32_t>(getgid())};
  return ipcPeerIsTrusted(&ids) == 0 ? 0 : 1;
}

TEST(IpcPeerTrust, ChangedEffectiveIdsTrustNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "changing effective ids needs root";
  EXPECT_EQ(inChildWithChangedIds(true, ownRealIdsUntrusted), 0) << "effective uid changed";
  EXPECT_EQ(inChildWithChangedIds(false, ownRealIdsUntrusted), 0) << "effective gid changed";
}

}  // namespace
