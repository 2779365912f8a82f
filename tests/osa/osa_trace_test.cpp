// The trace: the time line and prefix of an entry, the message's conversions and where a
// message ends, the switch and path loaded from the configuration file, and the users'
// lifecycle.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "osa/osa_config.h"
#include "osa/osa_trace.h"
#include "osa_test_dir.h"

namespace {

// OSA_Trace without the compiler's format checks, for formats it would refuse.
int32_t (*const traceUnchecked)(int32_t, const char*, ...) = OSA_Trace;

// Length of the time text and the blank after it at the start of every entry.
constexpr size_t kTimeLength = 25;

// A configuration file and a trace file of the test's own; the trace has no user before and
// after each test.
class TraceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.root().empty());
    dir_ = tmp_.root();
    config_ = tmp_.useAsConfig("pexa64.cfg");
    trace_ = tmp_.path("trace.log");
    ResetTrace();
    CreateFile(trace_);
    WriteConfig("Trace:b:1:01\n" + TraceFileRecord(trace_));
  }
  void TearDown() override { ResetTrace(); }
  static void ResetTrace() {
    while (OSA_TraceShutdown() != -1) {
    }
  }
  static void CreateFile(const std::string& path) { std::ofstream(path, std::ios::trunc); }
  static std::string TraceFileRecord(const std::string& path) {
    return "TraceFile:s:" + std::to_string(path.size()) + ":" + path + "\n";
  }
  void WriteConfig(const std::string& text) { tmp_.configure(text); }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The trace file's content without the time text at its start.
  std::string EntryAfterTime() {
    const std::string text = Content(trace_);
    return text.size() < kTimeLength ? text : text.substr(kTimeLength);
  }

  OsaTestDir tmp_;
  std::string dir_;
  std::string config_;
  std::string trace_;
};

TEST(TraceTime, TimeTextIsAsctimeWithoutNewline) {
  char text[64];
  EXPECT_EQ(OSA_TraceTimeText(1797510182, text, sizeof text), 24u);
  EXPECT_STREQ(text, "Thu Dec 17 12:23:02 2026");
  EXPECT_EQ(OSA_TraceTimeText(0, text, sizeof text), 24u);
  EXPECT_STREQ(text, "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(OSA_TraceTimeText(1797510182, text, 4), 3u);
  EXPECT_STREQ(text, "Thu");
}

// Whole seconds of the time of day, read as the trace reads them (gettimeofday, not the coarse
// clock of time(), which may still show the second before).
int64_t SecondsOfDay() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec;
}

TEST_F(TraceFiles, EntryIsTimeLinePrefixAndMessage) {
  const int64_t before = SecondsOfDay();
  EXPECT_EQ(OSA_Trace(0, "OSA_cfg_Init\n"), 0);
  const int64_t after = SecondsOfDay();
  const std::string text = Content(trace_);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
                       "[0-9]{4} OSA/PEXA:OSA_cfg_Init\n")))
      << text;
  char first[32];
  char last[32];
  OSA_TraceTimeText(before, first, sizeof first);
  OSA_TraceTimeText(after, last, sizeof last);
  const std::string stamp = text.substr(0, 24);
  EXPECT_TRUE(stamp == first || stamp == last) << stamp;
  // Entries are appended.
  EXPECT_EQ(OSA_Trace(0, "second %d\n", 2), 0);
  EXPECT_EQ(Content(trace_).substr(text.size() + kTimeLength), "OSA/PEXA:second 2\n");
}

// One message case: how OSA_Trace is called and what follows the prefix.
struct MessageCase {
  const char* label;
  std::function<void()> call;
  std::string message;
};

TEST_F(TraceFiles, MessageConversions) {
  const char* nothing = nullptr;
  const std::string longText(300, 'z');
  const std::vector<MessageCase> cases = {
      {"int", [] { OSA_Trace(0, "a%db\n", 42); }, "a42b\n"},
      {"negative int", [] { OSA_Trace(0, "%i|%+d", -5, 5); }, "-5|+5"},
      {"width and precision", [] { OSA_Trace(0, "%5.3d|%-4d|%04d", 7, 7, 7); }, "  007|7   |0007"},
      {"unsigned kinds", [] { OSA_Trace(0, "%x %X %#o %u", 255, 255, 8, 4294967295u); },
       "ff FF 010 4294967295"},
      {"length modifiers removed", [] { OSA_Trace(0, "%lld|%hhx|%zu", 5LL, 0x1ff, size_t{9}); },
       "5|1ff|9"},
      {"wide arguments cut to 32 bits",
       [] { OSA_Trace(0, "%ld|%llx|%jd|%d", 0x100000005L, 0xabc00000012ULL, intmax_t{-1}, 7); },
       "5|12|-1|7"},
      {"char keeps low 8 bits", [] { traceUnchecked(0, "%c%c", 0x141, 'b'); }, "Ab"},
      {"strings", [nothing] { OSA_Trace(0, "%s/%-4s|%.2s|%s", "one", "ab", "xyz", nothing); },
       "one/ab  |xy|(null)"},
      {"percent", [] { traceUnchecked(0, "100%% sure %5%|"); }, "100% sure %|"},
      {"percent at the end", [] { traceUnchecked(0, "abc%"); }, "abc"},
      {"spec without conversion", [] { traceUnchecked(0, "ab%5l"); }, "ab"},
      {"n is not formatted", [] { traceUnchecked(0, "ab%n cd", nullptr); }, "ab"},
      {"star is not formatted", [] { traceUnchecked(0, "ab%*d|", 3, 4); }, "ab"},
      {"positional is not formatted", [] { traceUnchecked(0, "ab%1$d|", 3); }, "ab"},
      {"spec of 24 characters",
       [] { traceUnchecked(0, "ab%0000000000000000000005d|", 3); }, "ab"},
      {"spec of 23 characters", [] { traceUnchecked(0, "ab%000000000000000000005d|", 3); },
       "ab00003|"},
      {"undefined flags dropped", [] { traceUnchecked(0, "%#05s|%.3c|%05c", "a", 'x', 'y'); },
       "    a|x|    y"},
      {"piece cut to its buffer", [&longText] { OSA_Trace(0, "%s", longText.c_str()); },
       std::string(255, 'z')},
      {"tail cut to its buffer", [&longText] { traceUnchecked(0, longText.c_str()); },
       std::string(255, 'z')},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.label);
    CreateFile(trace_);
    c.call();
    EXPECT_EQ(EntryAfterTime(), "OSA/PEXA:" + c.message);
  }
  EXPECT_EQ(OSA_Trace(0, nullptr), 0);
}

TEST_F(TraceFiles, SwitchComesFromTheConfiguration) {
  // {configuration before the path record, whether an entry is written}
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Trace:b:1:01\n", true},
      {"Trace:b:4:00:00:00:02\n", true},
      {"Trace:s:1:1\n", true},  // 12,544: the character and its NUL
      {"Trace:b:1:00\n", false},
      {"", false},
      {"Trace:b:5:01:01:01:01:01\n", false},
      {"broken\nTrace:b:1:01\n", false},
  };
  for (const auto& [head, written] : cases) {
    SCOPED_TRACE(head);
    ResetTrace();
    CreateFile(trace_);
    WriteConfig(head + TraceFileRecord(trace_));
    EXPECT_EQ(OSA_Trace(0, "x\n"), 0);
    EXPECT_EQ(Content(trace_).empty(), !written);
  }
}

TEST_F(TraceFiles, PathFallsBackToTheDefault) {
  // Each configuration leaves a string naming the test's trace file in the path buffer on the
  // way, but has no usable path record: the entry must not go there.
  const std::string leftOver = "DAC:s:1:" + trace_ + "\n";
  const std::vector<std::string> configs = {
      "Trace:b:1:01\n" + leftOver,
      "Trace:b:1:01\n" + leftOver + "TraceFile:s:1:" + std::string(200, 'p') + "\n",
      "Trace:b:1:01\n" + leftOver + "TraceFile:b:2:41:42\n",
  };
  for (const std::string& config : configs) {
    SCOPED_TRACE(config);
    ResetTrace();
    CreateFile(trace_);
    WriteConfig(config);
    EXPECT_EQ(OSA_Trace(0, "x\n"), 0);
    EXPECT_EQ(Content(trace_), "");
  }
}

TEST_F(TraceFiles, TraceFileIsNeitherCreatedNorFollowed) {
  const std::string other = dir_ + "/other.log";
  WriteConfig("Trace:b:1:01\n" + TraceFileRecord(other));
  EXPECT_EQ(OSA_Trace(0, "x\n"), 0);
  EXPECT_NE(access(other.c_str(), F_OK), 0);

  ResetTrace();
  const std::string link = dir_ + "/link.log";
  ASSERT_EQ(symlink(trace_.c_str(), link.c_str()), 0);
  WriteConfig("Trace:b:1:01\n" + TraceFileRecord(link));
  EXPECT_EQ(OSA_Trace(0, "x\n"), 0);
  EXPECT_EQ(Content(trace_), "");
}

// A FIFO (with or without a reader) or a directory at the trace path takes no entry and never
// holds a trace call; once a regular file is there again, entries go to it.
TEST_F(TraceFiles, TracePathThatIsNoRegularFileDropsTheEntry) {
  enum class Planted { kFifo, kFifoWithReader, kDirectory };
  for (const Planted kind : {Planted::kFifo, Planted::kFifoWithReader, Planted::kDirectory}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ResetTrace();
    ASSERT_EQ(unlink(trace_.c_str()), 0);
    std::unique_ptr<UnpeeredFifo> fifo;
    int reader = -1;
    if (kind == Planted::kDirectory) {
      ASSERT_EQ(mkdir(trace_.c_str(), 0700), 0);
    } else {
      fifo = std::make_unique<UnpeeredFifo>(trace_);
      if (kind == Planted::kFifoWithReader) {
        reader = open(trace_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
      }
    }
    EXPECT_EQ(OSA_Trace(0, "dropped\n"), 0);
    EXPECT_EQ(OSA_Trace(0, "dropped again\n"), 0);
    if (fifo) {
      EXPECT_FALSE(fifo->released()) << "the trace waited for a reader";
    }
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO took an entry";
      close(reader);
    }
    fifo.reset();
    std::filesystem::remove_all(trace_);
    CreateFile(trace_);
    EXPECT_EQ(OSA_Trace(0, "after\n"), 0);
    EXPECT_EQ(EntryAfterTime(), "OSA/PEXA:after\n");
  }
}

TEST_F(TraceFiles, UsersPrefixAndShutdown) {
  EXPECT_EQ(OSA_TraceShutdown(), -1);
  EXPECT_EQ(OSA_TraceInit("P:", 1, 0), -1);
  EXPECT_EQ(OSA_TraceInit("P:", 0, -1), -1);
  EXPECT_EQ(OSA_TraceShutdown(), -1);
  EXPECT_EQ(OSA_Trace(0, nullptr), 0);
  EXPECT_EQ(OSA_TraceShutdown(), -1);

  EXPECT_EQ(OSA_TraceInit("First:", 0, 0), 0);
  EXPECT_EQ(OSA_Trace(0, "one\n"), 0);
  EXPECT_EQ(EntryAfterTime(), "First:one\n");
  // A later user only counts, takes the prefix and switches tracing off.
  EXPECT_EQ(OSA_TraceInit("Second:", 0, 0), 0);
  EXPECT_EQ(OSA_Trace(0, "two\n"), 0);
  EXPECT_EQ(EntryAfterTime(), "First:one\n");
  EXPECT_EQ(OSA_TraceShutdown(), 0);
  EXPECT_EQ(OSA_TraceShutdown(), 0);
  EXPECT_EQ(OSA_TraceShutdown(), -1);

  // After the last user the next entry initialises afresh and reloads the settings.
  const std::string other = dir_ + "/other.log";
  CreateFile(other);
  WriteConfig("Trace:b:1:01\n" + TraceFileRecord(other));
  EXPECT_EQ(OSA_Trace(0, "three\n"), 0);
  EXPECT_EQ(Content(other).substr(kTimeLength), "OSA/PEXA:three\n");
  EXPECT_EQ(OSA_TraceShutdown(), 0);
  EXPECT_EQ(OSA_TraceShutdown(), -1);
}

TEST_F(TraceFiles, NoPrefixWritesAColon) {
  EXPECT_EQ(OSA_TraceInit(nullptr, 0, 0), 0);
  EXPECT_EQ(OSA_Trace(0, "msg\n"), 0);
  EXPECT_EQ(EntryAfterTime(), ":msg\n");
}

TEST_F(TraceFiles, UnreadableConfigurationKeepsTracingOff) {
  unlink(config_.c_str());
  EXPECT_EQ(OSA_Trace(0, "x\n"), 0);
  EXPECT_EQ(Content(trace_), "");
}

}  // namespace
