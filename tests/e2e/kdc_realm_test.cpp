// The temporary realm of tools/kdc belongs to the program that started it: its KDC runs as
// long as that program does and stops soon after the program is killed, even by SIGKILL,
// which runs no clean-up of the program's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Tells whether a process runs (a zombie counts as ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Waits up to limit for a process to end; returns whether it did.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A folder for one realm; at the end its KDC is stopped (if any is left) and it is removed.
struct RealmFolder {
  std::string dir;
  // Makes the folder (dir stays empty when that fails).
  RealmFolder() {
    char pattern[] = "/tmp/kovo-kdc-owner-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir = pattern;
  }
  // Stops what is left of the realm and removes the folder.
  ~RealmFolder() {
    if (dir.empty()) return;
    const std::string stop = std::string(KOVO_KDC_SCRIPT) + " stop " + dir + " >/dev/null 2>&1";
    if (std::system(stop.c_str()) != 0) {
      std::fprintf(stderr, "kdc stop failed in %s\n", dir.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The pid the realm's KDC recorded, or 0.
  pid_t kdcPid() const {
    std::ifstream in(dir + "/kdc.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }
};

// A child that starts the realm as a test program does (through system()), reports when it is
// up on a pipe, and then waits until it is killed.
pid_t startRealmInChild(const std::string& dir) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const std::string start = std::string(KOVO_KDC_SCRIPT) + " start " + dir + " --users jdoe >" +
                              dir + "/start.log 2>&1";
    const char ok = std::system(start.c_str()) == 0 ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  const bool reported = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  if (!reported || ok != '1') {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

// The KDC outlives the shell of system() but not the program, killed with SIGKILL.
TEST(KdcRealm, KdcRunsWhileItsProgramRunsAndStopsWhenItIsKilled) {
  RealmFolder folder;
  ASSERT_FALSE(folder.dir.empty());
  const pid_t child = startRealmInChild(folder.dir);
  ASSERT_GT(child, 0) << "the realm did not start (" << folder.dir << "/start.log)";
  const pid_t kdc = folder.kdcPid();
  ASSERT_GT(kdc, 0);
  // The shell between the program and the script has ended long since: the KDC stays.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(running(kdc)) << "the KDC stopped while its program still ran";

  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(endsWithin(kdc, 10s)) << "the KDC outlived the program that started it";
}

}  // namespace
