// The configuration store and the locked files under several threads and processes: the first
// use of the directories from many threads at once, and flock locks that make threads and
// processes wait for one another (and a thread never for itself).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "osa/osa_cfg.h"
#include "osa/osa_config.h"
#include "osa_test_dir.h"

namespace {

// How long a waiter is given to show that it does not get through; long enough that a waiter
// that is wrongly let through shows on a loaded machine, never needed for a correct pass.
constexpr std::chrono::milliseconds kSettle{200};

// Each test works in a private temporary directory, removed at the end.
using ThreadsTest = OsaDirTest;

// Waits (up to a generous limit) until the kernel shows a flock request waiting on the file at
// path; true once it does.
bool LockRequestWaitsOn(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(ThreadsTest, FirstUseOfTheDirectoriesFromManyThreadsSetsThemUpOnce) {
  const std::string machine = path("etc");
  const std::string home = path("home");
  const std::string config = path("pexa.cfg");
  std::ofstream(config) << "ConfigDirectory:s:" << machine.size() << ":" << machine << "\n"
                        << "UserDirectoryRoot:s:" << home.size() << ":" << home << "\n";
  const char* saved = osaConfigFilePath;
  osaConfigFilePath = config.c_str();
  const std::string user = home + "/" + std::to_string(getuid()) + "/";

  for (int round = 0; round < 20; ++round) {
    osaCfgResetForTest();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::string> seen(kThreads * 4);
    std::vector<int32_t> loads(kThreads, -99);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // Each thread starts from another class, so first uses of slot 0 and slot 1 collide.
        for (int i = 0; i < 4; ++i) {
          static constexpr uint32_t kClasses[] = {1, 4, 2, 12};
          char buffer[OSA_PATH_SIZE];
          char* out = buffer;
          OSA_BuildPath(kClasses[(t + i) % 4], &out);
          seen[static_cast<size_t>(t * 4 + (t + i) % 4)] = buffer;
        }
        loads[static_cast<size_t>(t)] = OSA_cfg_Init();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(loads[static_cast<size_t>(t)], 0);
      EXPECT_EQ(seen[static_cast<size_t>(t * 4 + 0)], user);
      EXPECT_EQ(seen[static_cast<size_t>(t * 4 + 1)], user + "vault.u02");
      EXPECT_EQ(seen[static_cast<size_t>(t * 4 + 2)], machine + "/hostseal");
      EXPECT_EQ(seen[static_cast<size_t>(t * 4 + 3)], user + "domain.key");
    }
    EXPECT_STREQ(OSA_UserDirectory(), user.c_str());
  }
  osaCfgResetForTest();
  osaConfigFilePath = saved;
}

// Opens the file with the flags in a thread of its own; done tells when the open returned.
struct Opener {
  LockedFile file;
  std::atomic<bool> done{false};
  std::atomic<int32_t> result{-99};
  std::thread thread;

  Opener(const std::string& path, uint32_t flags) {
    thread = std::thread([this, path, flags] {
      result = OSA_FileOpen(path.c_str(), flags, &file);
      done = true;
    });
  }
  // Waits for the open, then closes what it opened.
  int32_t finish() {
    thread.join();
    if (result == 0) OSA_FileClose(&file);
    return result;
  }
};

TEST_F(ThreadsTest, AnotherThreadWaitsForTheLockInsteadOfBeingRefused) {
  put("f", "data");
  struct Case {
    uint32_t held;
    uint32_t asked;
  };
  for (const Case& c : {Case{0, OSA_FILE_READ_ONLY}, Case{OSA_FILE_READ_ONLY, 0}, Case{0, 0}}) {
    LockedFile held;
    ASSERT_EQ(OSA_FileOpen(path("f").c_str(), c.held, &held), 0);
    Opener opener(path("f"), c.asked);
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(opener.done) << c.held << " " << c.asked;
    OSA_FileClose(&held);
    EXPECT_EQ(opener.finish(), 0) << c.held << " " << c.asked;
  }
  // Shared locks of two threads do not wait for each other.
  LockedFile reader;
  ASSERT_EQ(OSA_FileOpen(path("f").c_str(), OSA_FILE_READ_ONLY, &reader), 0);
  Opener second(path("f"), OSA_FILE_READ_ONLY);
  EXPECT_EQ(second.finish(), 0);
  OSA_FileClose(&reader);
}

TEST_F(ThreadsTest, ACreateOpenEmptiesTheFileOnlyOnceItHoldsTheLock) {
  put("f", "read under the lock");
  LockedFile reader;
  ASSERT_EQ(OSA_FileOpen(path("f").c_str(), OSA_FILE_READ_ONLY, &reader), 0);
  Opener writer(path("f"), OSA_FILE_CREATE);
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(writer.done);
  char buffer[64] = {};
  int32_t count = 0;
  EXPECT_EQ(OSA_FileReadAt(&reader, 0, buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "read under the lock");
  OSA_FileClose(&reader);
  EXPECT_EQ(writer.finish(), 0);
  EXPECT_EQ(get("f"), "");
}

TEST_F(ThreadsTest, ACreateOpenEmptiesTheFileItLockedNotWhatThePathNamesByThen) {
  for (const uint32_t flags : {OSA_FILE_CREATE, OSA_FILE_CREATE | OSA_FILE_READ_ONLY}) {
    SCOPED_TRACE(flags);
    std::filesystem::remove(path("moved"));
    put("f", "opened by the writer");
    LockedFile holder;
    ASSERT_EQ(OSA_FileOpen(path("f").c_str(), 0, &holder), 0);
    Opener writer(path("f"), flags);
    ASSERT_TRUE(LockRequestWaitsOn(path("f")));
    ASSERT_FALSE(writer.done);
    // While the create open waits for its lock, the path comes to name another file.
    std::filesystem::rename(path("f"), path("moved"));
    put("f", "someone else's");
    OSA_FileClose(&holder);
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(get("moved"), "");
    EXPECT_EQ(get("f"), "someone else's");
  }
}

TEST_F(ThreadsTest, LocksWorkBetweenProcesses) {
  put("f", "data");
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds the file exclusively until the parent says so.
    LockedFile held;
    char byte = OSA_FileOpen(path("f").c_str(), 0, &held) == 0 ? 'L' : 'F';
    if (write(toParent[1], &byte, 1) != 1) _exit(2);
    if (read(toChild[0], &byte, 1) != 1) _exit(3);
    OSA_FileClose(&held);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(toParent[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'L');
  // Held by another process, not by this thread: the open waits rather than being refused.
  Opener opener(path("f"), OSA_FILE_READ_ONLY);
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(opener.done);
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  EXPECT_EQ(opener.finish(), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
