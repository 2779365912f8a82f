// Record lines: the writer's limits and line shapes, the line reader's ends, the record
// reader's parse of every field (string sizes, the byte loop's separator rules, malformed
// lines) and the finder's walk through a file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "osa/osa_record.h"
#include "osa_test_dir.h"

namespace {

// A temporary directory with one record file in it, removed at the end.
class RecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.root().empty());
    path_ = tmp_.path("records");
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  // Replaces the file with text and opens it for reading and writing at offset 0.
  int Open(const std::string& text) {
    if (fd_ >= 0) close(fd_);
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(fd_, 0, SEEK_SET);
    return fd_;
  }
  // The file's whole content.
  std::string Content() const { return tmp_.get("records"); }

  OsaTestDir tmp_;
  std::string path_;
  int fd_ = -1;
};

using RecordWriteTest = RecordFile;
using RecordReadTest = RecordFile;
using RecordFindTest = RecordFile;

// One writer case: what is asked and what the file then holds.
struct WriteCase {
  const char* label;
  std::string name;
  char type;
  std::string value;
  int64_t length;
  int64_t result;
  std::string line;  // empty: nothing written
};

TEST_F(RecordWriteTest, LimitsAndLineShapes) {
  const std::string name32(32, 'N');
  const std::string value260(260, 'v');
  const std::vector<WriteCase> cases = {
      {"string", "DAC", 's', "/abcd", 5, 5, "DAC:s:5:/abcd\n"},
      {"string LEN as passed", "K", 's', "abc", -12, 3, "K:s:-12:abc\n"},
      {"empty string", "K", 's', "", 0, 0, ""},
      {"33-character name", std::string(33, 'N'), 's', "x", 1, 0, ""},
      {"299 bytes fit", name32, 's', value260, 99, 260, name32 + ":s:99:" + value260 + "\n"},
      {"three-digit LEN leaves no room for the NUL", name32, 's', value260, 100, 0, ""},
      {"261-character value", name32, 's', value260 + "v", 1, 0, ""},
      {"empty name", "", 's', "x", 1, 0, ""},
      {"name with a colon", "A:B", 's', "x", 1, 0, ""},
      {"name with a newline", "A\nB", 's', "x", 1, 0, ""},
      {"value with a newline", "K", 's', "x\nTrace:b:1:01", 1, 0, ""},
      {"one byte", "Trace", 'b', "\x01", 1, 1, "Trace:b:1:01\n"},
      {"two bytes", "K", 'b', "\x0a\xff", 2, 2, "K:b:2:0a:ff\n"},
      {"no bytes", "K", 'b', "", 0, 0, ""},
      {"negative byte count", "K", 'b', "", -1, 0, ""},
      {"other type", "K", 'x', "abc", 3, 0, ""},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int fd = Open("");
    EXPECT_EQ(OSA_WriteRecord(fd, c.name.c_str(), c.type, c.value.data(), c.length), c.result);
    EXPECT_EQ(Content(), c.line);
  }
}

TEST_F(RecordWriteTest, ByteRecordLimitCountsThreeCharactersPerByte) {
  // 8 + 3 * 96 + 4 = 300 passes; one byte more is refused.
  const std::vector<uint8_t> bytes(97, 0xab);
  int fd = Open("");
  EXPECT_EQ(OSA_WriteRecord(fd, "NAME", 'b', bytes.data(), 96), 96);
  EXPECT_EQ(Content().size(), 4u + 3u + 2u + 3u * 96u + 1u);
  fd = Open("");
  EXPECT_EQ(OSA_WriteRecord(fd, "NAME", 'b', bytes.data(), 97), 0);
  EXPECT_EQ(OSA_WriteRecord(fd, "NAME", 'b', bytes.data(), INT64_MAX), 0);
  EXPECT_EQ(Content(), "");
  // Under a 32-character name: 32 + 3 * 86 + 8 = 298 passes; 87 bytes (301) are refused
  // although their 299-byte line would fit the line buffer.
  const std::string name32(32, 'N');
  fd = Open("");
  EXPECT_EQ(OSA_WriteRecord(fd, name32.c_str(), 'b', bytes.data(), 86), 86);
  EXPECT_EQ(Content().size(), 32u + 3u + 2u + 3u * 86u + 1u);
  fd = Open("");
  EXPECT_EQ(OSA_WriteRecord(fd, name32.c_str(), 'b', bytes.data(), 87), 0);
  EXPECT_EQ(Content(), "");
}

TEST_F(RecordWriteTest, WrittenRecordsReadBack) {
  const uint8_t bytes[] = {0x0a, 0xff};
  const int fd = Open("");
  ASSERT_EQ(OSA_WriteRecord(fd, "K", 'b', bytes, 2), 2);
  ASSERT_EQ(OSA_WriteRecord(fd, "DAC", 's', "/abcd", 5), 5);
  lseek(fd, 0, SEEK_SET);
  char name[OSA_RECORD_NAME_SIZE];
  char type = 0;
  uint8_t value[8] = {};
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, value, sizeof value), 2);
  EXPECT_STREQ(name, "K");
  EXPECT_EQ(type, 'b');
  EXPECT_EQ(value[0], 0x0a);
  EXPECT_EQ(value[1], 0xff);
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, value, sizeof value), 6);
  EXPECT_STREQ(name, "DAC");
  EXPECT_EQ(type, 's');
  EXPECT_STREQ(reinterpret_cast<char*>(value), "/abcd");
}

TEST_F(RecordWriteTest, LongestWrittenRecordsReadBack) {
  // The longest value each type's limit lets through: 289 characters under a one-character
  // name (a 298-byte line), and 96 bytes, 287 characters of value text, under "NAME".
  const std::string text(289, 't');
  const std::vector<uint8_t> bytes(96, 0xab);
  struct Longest {
    const char* name;
    char type;
    const void* value;
    int64_t length;
    int32_t readResult;
  };
  const Longest cases[] = {
      {"K", 's', text.c_str(), 289, 290},
      {"NAME", 'b', bytes.data(), 96, 96},
  };
  for (const Longest& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = Open("");
    ASSERT_EQ(OSA_WriteRecord(fd, c.name, c.type, c.value, c.length), c.length);
    lseek(fd, 0, SEEK_SET);
    std::vector<uint8_t> value(300, 0);
    char name[OSA_RECORD_NAME_SIZE];
    char type = 0;
    EXPECT_EQ(OSA_ReadRecord(fd, name, &type, value.data(), value.size()), c.readResult);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::memcmp(value.data(), c.value, static_cast<size_t>(c.length)), 0);
  }
}

TEST_F(RecordWriteTest, MissingNameOrValueIsRefused) {
  const int fd = Open("");
  EXPECT_EQ(OSA_WriteRecord(fd, nullptr, 's', "abc", 3), 0);
  EXPECT_EQ(OSA_WriteRecord(fd, "K", 's', nullptr, 3), 0);
  EXPECT_EQ(OSA_WriteRecord(fd, "K", 'b', nullptr, 1), 0);
  EXPECT_EQ(Content(), "");
}

TEST_F(RecordWriteTest, FailedWriteGivesZero) {
  const int fd = open(path_.c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OSA_WriteRecord(fd, "K", 's', "abc", 3), 0);
  EXPECT_EQ(OSA_WriteRecord(fd, "K", 'b', "\x01", 1), 0);
  close(fd);
}

TEST_F(RecordReadTest, LineReaderResultsAndEnds) {
  const std::string fits(298, 'a');
  const std::string tooLong(299, 'b');
  const int fd = Open("K\n" + fits + "\n" + tooLong + "\nL\nlast line without newline");
  char line[OSA_RECORD_LINE_SIZE];
  EXPECT_EQ(OSA_ReadLine(line, fd), 3);
  EXPECT_STREQ(line, "K\n");
  EXPECT_EQ(OSA_ReadLine(line, fd), 300);
  EXPECT_EQ(std::string(line), fits + "\n");
  // The over-long line is consumed whole and reads as an empty line.
  EXPECT_EQ(OSA_ReadLine(line, fd), 1);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(OSA_ReadLine(line, fd), 3);
  EXPECT_STREQ(line, "L\n");
  EXPECT_EQ(OSA_ReadLine(line, fd), 0);
  EXPECT_EQ(OSA_ReadLine(line, fd), 0);
  EXPECT_EQ(OSA_ReadLine(line, -1), -1);
}

// One reader case: a line, the room, and the result with the value it leaves.
struct ReadCase {
  const char* line;
  uint32_t room;
  int32_t result;
  std::vector<uint8_t> value;  // the destination's first bytes afterwards
};

TEST_F(RecordReadTest, ParsesRecordLines) {
  const std::vector<ReadCase> cases = {
      {"DAC:s:5:/abcd\n", 16, 6, {'/', 'a', 'b', 'c', 'd', 0}},
      {"K:s:99:a b:c\n", 16, 6, {'a', ' ', 'b', ':', 'c', 0}},
      {"K:s: -7:abc\n", 16, 4, {'a', 'b', 'c', 0}},
      {"K:s:99999999999999999999999:abc\n", 16, 4, {'a', 'b', 'c', 0}},
      {"K:s:1:abc\r\n", 16, 5, {'a', 'b', 'c', '\r', 0}},
      {"K:s:1:abc\n", 3, 4, {0xee, 0xee, 0xee}},  // too small: size only, nothing copied
      {"K:s:1:abc", 16, 0, {0xee}},              // last line without newline
      {"K:s:1:\n", 16, 0, {0xee}},
      {"K:s:abc\n", 16, 0, {0xee}},
      {"K:s:+:abc\n", 16, 0, {0xee}},
      {"K:s:1abc\n", 16, 0, {0xee}},
      {":s:1:abc\n", 16, 0, {0xee}},
      {"K\n", 16, 0, {0xee}},
      {"K:x:1:abc\n", 16, 0, {0xee}},
      {"Trace:b:1:01\n", 4, 1, {0x01, 0xee}},
      {"K:b:2:0a:ff\n", 4, 2, {0x0a, 0xff, 0xee}},
      {"K:b:3:0a:ff:01:02\n", 4, 3, {0x0a, 0xff, 0x01, 0xee}},
      {"K:b:3:0a:ff\n", 4, 0, {0x0a, 0xff, 0xee}},
      {"K:b:0\n", 4, 0, {0xee}},
      {"K:b:0:01\n", 4, 0, {0xee}},
      {"K:b:2:0x1F:-1\n", 4, 2, {0x1f, 0xff}},
      {"K:b:2:+0XA:-0x2\n", 4, 2, {0x0a, 0xfe}},
      {"K:b:1:1ff\n", 4, 1, {0xff}},
      {"K:b:1:fffffffffffffffff01\n", 4, 1, {0xff}},  // beyond 64 bits: all ones
      {"K:b:2:0x:7\n", 4, 2, {0x00, 0x07}},            // "0x" alone reads as 0
      {"K:b:2: 0a: \tff\n", 4, 2, {0x0a, 0xff}},      // blanks before a number
      {"K:b:2:0a :ff\n", 4, 0, {0x0a, 0xee}},         // a blank before ":" ends the bytes
      {"K:b:2:0a:\n", 4, 0, {0x0a, 0xee}},
      {"K:b:2:01:02 03\n", 4, 2, {0x01, 0x02, 0xee}},
      {"K:b:3:01:02 03\n", 4, 0, {0x01, 0x02, 0xee}},  // the word ends at the blank
      {"K:b:2:01:zz\n", 4, 0, {0x01, 0xee}},
      {"K:b:1:-\n", 4, 0, {0xee}},
      {"K:b:1:g1\n", 4, 0, {0xee}},
      {"K:b:5:01:02:03:04:05\n", 4, -1, {0xee}},
      {"K:b:-1:01\n", 4, -1, {0xee}},
      {"K:b:99999999999999999999999:01\n", 4, -1, {0xee}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.line);
    const int fd = Open(c.line);
    char name[OSA_RECORD_NAME_SIZE] = {};
    char type = 0;
    std::vector<uint8_t> destination(c.room + 1, 0xee);
    EXPECT_EQ(OSA_ReadRecord(fd, name, &type, destination.data(), c.room), c.result);
    ASSERT_LE(c.value.size(), destination.size());
    EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + c.value.size()),
              c.value);
    const std::string line = c.line;
    if (c.result != 0) {
      EXPECT_EQ(std::string(name), line.substr(0, line.find(':')));
    }
  }
}

TEST_F(RecordReadTest, NameAndValueLimits) {
  const std::string name32(32, 'N');
  const std::string value267(267, 'v');
  std::vector<char> destination(300, 0);
  char name[OSA_RECORD_NAME_SIZE];
  char type = 0;
  int fd = Open(name32 + ":s:1:x\nK:s:1:" + value267 + "\n");
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, destination.data(), 300), 2);
  EXPECT_EQ(std::string(name), name32);
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, destination.data(), 300), 268);
  EXPECT_EQ(std::string(destination.data()), value267);
  // One character more in the name reads as malformed; a value is bounded only by the line.
  fd = Open(name32 + "N:s:1:x\n");
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, destination.data(), 300), 0);
  fd = Open("K:s:1:" + value267 + "v\n");
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, destination.data(), 300), 269);
  EXPECT_EQ(std::string(destination.data()), value267 + "v");
}

TEST_F(RecordReadTest, OverLongLineReadsAsMalformedAndTheNextLineFollows) {
  const int fd = Open("K:s:1:" + std::string(400, 'x') + "\nL:s:1:ok\n");
  char name[OSA_RECORD_NAME_SIZE];
  char type = 0;
  char value[16] = {};
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, value, sizeof value), 0);
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, value, sizeof value), 3);
  EXPECT_STREQ(name, "L");
  EXPECT_STREQ(value, "ok");
}

TEST_F(RecordReadTest, EmbeddedNulEndsTheLineText) {
  const int fd = Open(std::string("K:s:1:ab\0cd\n", 12));
  char name[OSA_RECORD_NAME_SIZE];
  char type = 0;
  char value[16] = {};
  EXPECT_EQ(OSA_ReadRecord(fd, name, &type, value, sizeof value), 3);
  EXPECT_STREQ(value, "ab");
}

TEST_F(RecordFindTest, WalksRecordsAndLeavesFittingValuesOnTheWay) {
  const int fd = Open(
      "DAC:s:5:/abcd\n"
      "Big:b:9:01:02:03:04:05:06:07:08:09\n"
      "Pair:b:2:0a:0b\n"
      "Trace:b:1:01\n"
      "Late:s:1:zz\n");
  char type = 0;
  uint8_t value[8];
  std::memset(value, 0xee, sizeof value);
  // The sought record's result; the pair read on the way left its bytes behind the first.
  EXPECT_EQ(OSA_FindRecord(fd, "Trace", &type, value, 8), 1);
  EXPECT_EQ(type, 'b');
  EXPECT_EQ(value[0], 0x01);
  EXPECT_EQ(value[1], 0x0b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value) + 2, 4), std::string("bcd\0", 4));
  // Found again after a rewind, even when the descriptor is at the end.
  EXPECT_EQ(OSA_FindRecord(fd, "DAC", &type, value, 8), 6);
  EXPECT_STREQ(reinterpret_cast<char*>(value), "/abcd");
  // Names are compared exactly; a missing name reads to the end.
  EXPECT_EQ(OSA_FindRecord(fd, "Trac", &type, value, 8), 0);
  EXPECT_EQ(OSA_FindRecord(fd, "trace", &type, value, 8), 0);
  // A record of the sought name that does not fit gives -1; other ones are passed over.
  EXPECT_EQ(OSA_FindRecord(fd, "Big", &type, value, 8), -1);
  EXPECT_EQ(OSA_FindRecord(fd, "Late", &type, value, 8), 3);
}

TEST_F(RecordFindTest, StopsAtTheFirstRecordThatReadsAsZero) {
  const std::vector<std::string> stoppers = {"K:b:0\n", "E:s:1:\n", "broken\n", "X:q:1:a\n"};
  for (const std::string& stopper : stoppers) {
    SCOPED_TRACE(stopper);
    const int fd = Open("A:s:1:a\n" + stopper + "Trace:b:1:01\n");
    char type = 0;
    uint8_t value[4] = {};
    EXPECT_EQ(OSA_FindRecord(fd, "A", &type, value, 4), 2);
    EXPECT_EQ(OSA_FindRecord(fd, "Trace", &type, value, 4), 0);
  }
}

TEST(RecordFind, UnseekableDescriptorGivesMinusOne) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  char type = 0;
  uint8_t value[4] = {};
  EXPECT_EQ(OSA_FindRecord(pipeEnds[0], "K", &type, value, 4), -1);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
