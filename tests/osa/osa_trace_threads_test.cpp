// The trace under threads: racing first entries initialise it once and every entry comes out
// whole; entries racing the last user's shutdown neither lose the mutex nor tear a line.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "osa/osa_config.h"
#include "osa/osa_trace.h"
#include "osa_test_dir.h"

namespace {

constexpr int kThreads = 8;
constexpr int kEntries = 50;

// A configuration that switches tracing on into a trace file of the test's own.
class TraceThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.root().empty());
    tmp_.useAsConfig("pexa64.cfg");
    trace_ = tmp_.path("trace.log");
    while (OSA_TraceShutdown() != -1) {
    }
    std::ofstream(trace_, std::ios::trunc);
    tmp_.configure("Trace:b:1:01\nTraceFile:s:" + std::to_string(trace_.size()) + ":" + trace_ +
                   "\n");
  }
  void TearDown() override {
    while (OSA_TraceShutdown() != -1) {
    }
  }
  // The trace file's lines; each must be one whole entry of a thread.
  std::vector<std::string> Lines() {
    std::ifstream in(trace_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  OsaTestDir tmp_;
  std::string trace_;
};

const std::regex kEntry(".{24} OSA/PEXA:thread [0-9]+ entry [0-9]+ of [a-z]+");

TEST_F(TraceThreads, RacingFirstEntriesInitialiseOnceAndStayWhole) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(OSA_Trace(0, "thread %d entry %d of %s\n", t, i, "many"), 0);
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntries));
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kEntry)) << line;
  // One user only: the first shutdown destroys the mutex, the next finds none.
  EXPECT_EQ(OSA_TraceShutdown(), 0);
  EXPECT_EQ(OSA_TraceShutdown(), -1);
}

TEST_F(TraceThreads, EntriesRacingShutdownStayWhole) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t, &stop] {
      for (int i = 0; !stop.load(); ++i) OSA_Trace(0, "thread %d entry %d of %s\n", t, i, "few");
    });
  }
  for (int round = 0; round < 200; ++round) {
    OSA_TraceShutdown();
    std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& writer : writers) writer.join();
  for (const std::string& line : Lines()) EXPECT_TRUE(std::regex_match(line, kEntry)) << line;
}

}  // namespace
