// The stand-in socket layer: a connection's credentials are those of the process that made
// it, as they were then; other levels, options, rooms and handles are refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sal/kovo_sal.h"

namespace {

TEST(StandinSal, AnswersTheConnectingProcessesIdsAsTheyWereAtConnection) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  uint64_t h = kovo_sal::register_connection(fds[0]);
  uint32_t ids[3] = {};
  uint64_t len = sizeof ids;
  ASSERT_EQ(SAL_SktGetOption(h, SAL_LEVEL_SOCKET, SAL_OPT_PEER_CREDENTIALS, ids, &len), 0);
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(ids[0], static_cast<uint32_t>(getpid()));
  EXPECT_EQ(ids[1], static_cast<uint32_t>(geteuid()));
  EXPECT_EQ(ids[2], static_cast<uint32_t>(getegid()));
  // Registered by a child: the child's pid, although the parent asks later.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t child = fork();
  if (child == 0) {
    uint64_t ch = kovo_sal::register_connection(fds[1]);
    uint32_t mine[3] = {};
    uint64_t l = 12;
    int ok = SAL_SktGetOption(ch, SAL_LEVEL_SOCKET, SAL_OPT_PEER_CREDENTIALS, mine, &l) == 0 &&
             mine[0] == static_cast<uint32_t>(getpid());
    (void)!write(pipefd[1], &ok, sizeof ok);
    _exit(0);
  }
  int ok = 0;
  ASSERT_EQ(read(pipefd[0], &ok, sizeof ok), static_cast<ssize_t>(sizeof ok));
  EXPECT_EQ(ok, 1);
  waitpid(child, nullptr, 0);
  close(pipefd[0]);
  close(pipefd[1]);

  for (auto [level, option, room] : {std::tuple{0xFFFE, 0x1009, 12u}, std::tuple{0xFFFF, 0x1008, 12u},
                                     std::tuple{0xFFFF, 0x1009, 11u}}) {
    len = room;
    EXPECT_NE(SAL_SktGetOption(h, level, option, ids, &len), 0);
  }
  len = 12;
  EXPECT_EQ(SAL_SktGetOption(h + 1000, SAL_LEVEL_SOCKET, SAL_OPT_PEER_CREDENTIALS, ids, &len),
            kovo_sal::SAL_ERR_NO_CONNECTION);
  kovo_sal::fail_next(-77);
  EXPECT_EQ(SAL_SktGetOption(h, SAL_LEVEL_SOCKET, SAL_OPT_PEER_CREDENTIALS, ids, &len), -77);
  EXPECT_TRUE(kovo_sal::forget_connection(h));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
