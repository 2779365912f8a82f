// Configuration values: items read by key, integers folded from "b" records and short
// strings, values by id with their lengths, and an unreadable configuration file.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "osa/osa_config.h"
#include "osa_test_dir.h"

namespace {

// A configuration file of the test's own in a temporary directory; the layer reads it while
// the test runs.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.root().empty());
    dir_ = tmp_.root();
    path_ = tmp_.useAsConfig("pexa64.cfg");
  }
  // Replaces the configuration file with text.
  void Write(const std::string& text) { tmp_.configure(text); }

  OsaTestDir tmp_;
  std::string dir_;
  std::string path_;
};

constexpr char kConfig[] =
    "DAC:s:5:/abcd\n"
    "Trace:b:1:01\n"
    "PEXAZONE Sync Period:b:2:01:2c\n"
    "RestrictionLevel:b:4:81:02:03:04\n"
    "SharedLibrary:s:9:/lib/x.so\n"
    "Wide:b:5:01:02:03:04:05\n"
    "Short:s:3:abc\n"
    "Long:s:4:abcd\n"
    "Char:s:1:1\n";

TEST_F(ConfigFile, ReadConfigItemFindsByKeyAndFailsWithoutTheFile) {
  Write(kConfig);
  char value[16] = {};
  EXPECT_EQ(OSA_ReadConfigItem(path_.c_str(), "SharedLibrary", nullptr, value, sizeof value), 10);
  EXPECT_STREQ(value, "/lib/x.so");
  EXPECT_EQ(OSA_ReadConfigItem(path_.c_str(), "Absent", nullptr, value, sizeof value), 0);
  const std::string missing = dir_ + "/missing.cfg";
  EXPECT_EQ(OSA_ReadConfigItem(missing.c_str(), "DAC", nullptr, value, sizeof value), -1);
}

// One integer case: the key, the room, the result and the value.
struct IntCase {
  const char* key;
  uint32_t room;
  int32_t result;
  uint32_t value;
};

TEST_F(ConfigFile, IntegersFoldBigEndian) {
  Write(kConfig);
  const std::vector<IntCase> cases = {
      {"Trace", 4, 0, 1},
      {"PEXAZONE Sync Period", 4, 0, 300},
      {"RestrictionLevel", 4, 0, 0x81020304},
      {"PEXAZONE Sync Period", 2, 0, 300},
      {"Char", 4, 0, 0x3100},  // "1" and its NUL
      {"Short", 4, 0, 0x61626300},
      {"Long", 4, OSA_ERR_INTEGER_TOO_WIDE, 0},  // five bytes with the NUL
      {"Wide", 4, 0, 0},                         // longer than the room: read as 0
      {"RestrictionLevel", 2, 0, 0},
      {"Absent", 4, OSA_ERR_KEY_NOT_FOUND, 0},
      {"Trace", 5, OSA_ERR_INTEGER_TOO_WIDE, 0xeeeeeeee},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " room " + std::to_string(c.room));
    uint32_t value = 0xeeeeeeee;
    uint32_t room = c.room;
    EXPECT_EQ(OSA_GetConfigInt(c.key, &value, &room), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(room, c.room);
  }
}

TEST_F(ConfigFile, ValuesById) {
  Write(kConfig);
  char buffer[16];
  std::memset(buffer, 0xee, sizeof buffer);
  uint32_t length = sizeof buffer;
  EXPECT_EQ(OSA_GetConfigValue(0x1000, buffer, &length), 0);
  EXPECT_EQ(length, 6u);
  EXPECT_STREQ(buffer, "/abcd");

  uint32_t number = 0;
  length = 4;
  EXPECT_EQ(OSA_GetConfigValue(0x1008, &number, &length), 0);
  EXPECT_EQ(number, 0x81020304u);
  EXPECT_EQ(length, 0u);
  length = 4;
  EXPECT_EQ(OSA_GetConfigValue(0x1002, &number, &length), 0);
  EXPECT_EQ(number, 300u);
  length = 8;
  EXPECT_EQ(OSA_GetConfigValue(0x1006, &number, &length), OSA_ERR_INTEGER_TOO_WIDE);
  EXPECT_EQ(length, 0u);

  // An integer takes 4 bytes: a smaller room gets nothing written, even for a 1-byte value.
  for (const uint32_t id : {0x1006u, 0x1002u, 0x1008u}) {
    for (const uint32_t room : {0u, 1u, 3u}) {
      std::memset(buffer, 0xee, sizeof buffer);
      length = room;
      EXPECT_EQ(OSA_GetConfigValue(id, buffer, &length), OSA_ERR_INTEGER_TOO_WIDE)
          << id << " room " << room;
      EXPECT_EQ(length, 0u);
      for (const char byte : buffer) EXPECT_EQ(static_cast<uint8_t>(byte), 0xee) << id;
    }
  }

  // A value larger than the room: its size, not copied (records that fit on the way there
  // may have left theirs).
  std::memset(buffer, 0xee, sizeof buffer);
  length = 5;
  EXPECT_EQ(OSA_GetConfigValue(0x1003, buffer, &length), 0);
  EXPECT_EQ(length, 10u);
  EXPECT_NE(std::string(buffer, 5), "/lib/");
  EXPECT_EQ(static_cast<uint8_t>(buffer[5]), 0xee);

  for (const uint32_t id : {0x1004u, 0x1005u, 0x1007u}) {
    length = sizeof buffer;
    EXPECT_EQ(OSA_GetConfigValue(id, buffer, &length), OSA_ERR_KEY_NOT_FOUND) << id;
    EXPECT_EQ(length, 0u);
  }
  for (const uint32_t id : {0x1001u, 0x1009u, 0x0fffu, 0u}) {
    length = sizeof buffer;
    EXPECT_EQ(OSA_GetConfigValue(id, buffer, &length), OSA_ERR_NO_VALUE) << id;
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(ConfigFile, MalformedLineHidesTheKeysAfterIt) {
  Write("DAC:s:5:/abcd\nbroken line\nDAC2:s:2:/x\nTrace:b:1:01\n");
  char buffer[16] = {};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(OSA_GetConfigValue(0x1004, buffer, &length), OSA_ERR_KEY_NOT_FOUND);
  EXPECT_EQ(length, 0u);
  uint32_t number = 7;
  uint32_t room = 4;
  EXPECT_EQ(OSA_GetConfigInt("Trace", &number, &room), OSA_ERR_KEY_NOT_FOUND);
  EXPECT_EQ(number, 0u);
}

TEST_F(ConfigFile, UnreadableFile) {
  // No file written: every read fails to open it.
  char buffer[16] = {};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(OSA_GetConfigValue(0x1000, buffer, &length), 0);
  EXPECT_EQ(length, 0xffffffffu);
  uint32_t number = 7;
  length = 4;
  EXPECT_EQ(OSA_GetConfigValue(0x1006, &number, &length), 0);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(length, 0u);
}

}  // namespace
