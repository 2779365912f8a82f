// The configuration store over a configuration file, a machine directory and a user directory
// of the test's own, in a private temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osa/osa_cfg.h"
#include "osa/osa_config.h"
#include "osa_test_dir.h"

namespace {

// One string record line of the configuration file.
std::string stringRecord(const std::string& name, const std::string& value) {
  // The length field counts the value alone, not the newline: "Other" with "/wrong/place" becomes
  // "Other:s:12:/wrong/place". Taking it from the value keeps the two in step, so a test can pass
  // a value of whatever length it needs.
  return name + ":s:" + std::to_string(value.size()) + ":" + value + "\n";
}

// A temporary root holding the configuration file "pexa.cfg", the machine directory "etc/x"
// and the user directory root "home/k"; the store starts unloaded for every test.
class CfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.root();
    // Stops before the paths are put together: with an empty root they would become "/etc/x" and
    // "/home/k" on the real system.
    ASSERT_FALSE(root_.empty());
    machine_ = root_ + "/etc/x";
    home_ = root_ + "/home/k";
    // The per-user directory is named by the numeric user id, and the same text is what
    // OSA_cfg_Class gives as the user name.
    user_ = std::to_string(getuid());
    std::filesystem::create_directories(machine_ + "/" + user_);
    std::filesystem::create_directories(home_ + "/" + user_);
    config_ = dir_.useAsConfig("pexa.cfg");
    // The loaded directories outlive a test, so they are dropped here and again in TearDown;
    // otherwise a test could build paths under the root of the one before.
    osaCfgResetForTest();
  }
  void TearDown() override { osaCfgResetForTest(); }

  // Writes the configuration file with the given lines.
  void configure(const std::string& lines) const { dir_.configure(lines); }
  // The class's path as OSA_BuildPath gives it, checked against its size.
  static std::string built(uint32_t configClass) {
    char buffer[OSA_PATH_SIZE];
    // Filling with '#' makes sure an empty result was really written by the call and was not there
    // from the start.
    std::memset(buffer, '#', sizeof buffer);
    char* out = buffer;
    uint32_t size = OSA_BuildPath(configClass, &out);
    std::string path(buffer);
    // The size includes the terminator, so an empty path of a valid class counts 1, while a class
    // out of range gives 0 and an empty string.
    EXPECT_EQ(size, configClass < OSA_CFG_CLASS_COUNT ? path.size() + 1 : 0u) << configClass;
    return path;
  }
  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  OsaTestDir dir_;
  std::string root_, machine_, home_, user_, config_;
};

TEST_F(CfgTest, PathsOfEveryClassWithTheMachineDirectoryForUsers) {
  configure(stringRecord("ConfigDirectory", machine_));
  const std::string u = machine_ + "/" + user_ + "/";
  const std::vector<std::string> expected = {
      machine_,                     u,
      machine_ + "/hostseal",       machine_ + "/vault.map",
      u + "vault.u02",              machine_ + "/backup.000",
      u + "backup.001",             machine_ + "/vault.m00",
      machine_ + "/vault.m01",      machine_ + "/seedinfo.dat",
      machine_ + "/vault.nfo",      machine_ + "/vault.wrk",
      u + "domain.key",             u + "vault.u03",
  };
  for (uint32_t c = 0; c < OSA_CFG_CLASS_COUNT; ++c) EXPECT_EQ(built(c), expected[c]) << c;
  for (uint32_t c : {14u, 15u, 0xFFFFFFFFu}) EXPECT_EQ(built(c), "") << c;
  EXPECT_EQ(OSA_BuildPath(0, nullptr), machine_.size() + 1);
  char* noBuffer = nullptr;  // an out slot that holds no buffer gets nothing
  EXPECT_EQ(OSA_BuildPath(2, &noBuffer), machine_.size() + sizeof "/hostseal");
  EXPECT_EQ(noBuffer, nullptr);
  // Building again changes nothing: the user part is appended once.
  EXPECT_EQ(built(1), u);
  EXPECT_EQ(built(13), u + "vault.u03");
}

TEST_F(CfgTest, UserDirectoryRootWhicheverClassIsBuiltFirst) {
  configure(stringRecord("ConfigDirectory", machine_) + stringRecord("UserDirectoryRoot", home_));
  const std::string u = home_ + "/" + user_ + "/";
  // No OSA_cfg_Init comes before this, so building a path has to load the configuration itself.
  // Starting with a file class rather than class 1 shows that the user directory does not depend
  // on class 1 having been built.
  EXPECT_EQ(built(12), u + "domain.key");
  EXPECT_EQ(built(1), u);
  EXPECT_EQ(built(4), u + "vault.u02");
  EXPECT_EQ(built(2), machine_ + "/hostseal");
  EXPECT_STREQ(OSA_ConfigDirectory(), machine_.c_str());
  EXPECT_STREQ(OSA_UserDirectory(), u.c_str());
}

TEST_F(CfgTest, LoadingAcceptsDirectoriesOfUpTo199Characters) {
  struct Case {
    std::string lines;
    int32_t expected;
  };
  // The slash and 198 letters make 199 characters, the longest accepted; the second case adds one
  // letter to reach 200 and is refused.
  const std::string longest = "/" + std::string(198, 'a');
  const Case cases[] = {
      {stringRecord("ConfigDirectory", longest), 0},
      {stringRecord("ConfigDirectory", longest + "a"), OSA_CFG_NO_DIRECTORY},
      {"ConfigDirectory:b:2:2f:61\n", OSA_CFG_NO_DIRECTORY},  // bytes without a terminator
      {stringRecord("MkUserDir", "/bin/true"), OSA_CFG_NO_DIRECTORY},
      {"", OSA_CFG_NO_DIRECTORY},
  };
  for (const Case& c : cases) {
    // Each case has to load from scratch, so that its result does not rest on a directory accepted
    // by the case before.
    osaCfgResetForTest();
    configure(c.lines);
    EXPECT_EQ(OSA_cfg_Init(), c.expected) << c.lines;
  }
  // A too long user directory root falls back to the machine directory.
  osaCfgResetForTest();
  // The root is a slash and 199 letters, 200 characters in all and so one too many. Unlike a too
  // long ConfigDirectory, this does not make the load fail.
  configure(stringRecord("ConfigDirectory", machine_) +
            stringRecord("UserDirectoryRoot", "/" + std::string(199, 'h')));
  EXPECT_EQ(OSA_cfg_Init(), 0);
  EXPECT_EQ(built(1), machine_ + "/" + user_ + "/");
}

TEST_F(CfgTest, AFailedLoadBuildsFromEmptyDirectoriesAndIsRetried) {
  // No configuration file at first; a record of another name passed over on the way leaves
  // nothing behind in the directory.
  for (const std::string& lines : {std::string(), stringRecord("Other", "/wrong/place")}) {
    // The second round must not inherit anything from the first, so that an empty path really
    // comes from its own failed load.
    osaCfgResetForTest();
    if (lines.empty())
      std::filesystem::remove(config_);
    else
      configure(lines);
    EXPECT_EQ(OSA_cfg_Init(), OSA_CFG_NO_DIRECTORY);
    EXPECT_EQ(built(0), "");
    // The file name is still joined to the empty directory, which gives a path at the file system
    // root rather than an empty string.
    EXPECT_EQ(built(2), "/hostseal");
    EXPECT_EQ(built(1), "/" + user_ + "/");
    // Several builds follow the failed load, and the user part must still appear once: a retry
    // that appended to the leftover text would give the user id twice.
    EXPECT_EQ(built(4), "/" + user_ + "/vault.u02");
  }
  // Once the file names a directory, the next call loads it and every path follows it.
  configure(stringRecord("ConfigDirectory", machine_));
  // There is deliberately no reset before this call: the failed load must leave the store in a
  // state from which it loads again.
  EXPECT_EQ(OSA_cfg_Init(), 0);
  EXPECT_EQ(built(2), machine_ + "/hostseal");
  EXPECT_EQ(built(4), machine_ + "/" + user_ + "/vault.u02");
  EXPECT_EQ(built(1), machine_ + "/" + user_ + "/");
  EXPECT_EQ(OSA_cfg_Shutdown(), 0);
}

class StoreTest : public CfgTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since it makes the directories, selects the configuration file
    // and resets the store; the record must then be written before the load can find it.
    CfgTest::SetUp();
    configure(stringRecord("ConfigDirectory", machine_));
    ASSERT_EQ(OSA_cfg_Init(), 0);
  }
  // Writes text as the whole content of a file.
  static void put(const std::string& path, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the next call looks at it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // A file that cannot be opened also reads as an empty string, so a comparison with "" does not
  // by itself prove that the file exists.
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(StoreTest, OpenReadOnlyCreatesAMissingFileEmpty) {
  const std::string path = machine_ + "/vault.map";
  // This mask would cut a mode of 0644 down to 0600. The check for 0644 below therefore shows that
  // the mode does not depend on the caller's mask.
  mode_t previous = umask(077);
  ConfigHandle* handle = nullptr;
  ASSERT_EQ(OSA_cfg_Open(nullptr, 3, OSA_FILE_READ_ONLY, &handle), 0);
  // The mask belongs to the whole process, so it is put back as soon as the file has been made.
  umask(previous);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(OSA_cfg_CheckHandle(handle), 0);
  EXPECT_STREQ(handle->name, path.c_str());
  EXPECT_EQ(handle->nameSize, path.size() + 1);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  // The mask 07777 drops the file type bits and keeps the permissions with the set-id and sticky
  // bits.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // Read-only under a shared lock: writes fail, other readers are served.
  int32_t count = 0;
  EXPECT_EQ(OSA_cfg_Write(handle, 0, 3, "abc", &count), -1);
  ConfigHandle* reader = nullptr;
  ASSERT_EQ(OSA_cfg_Open(nullptr, 3, OSA_FILE_READ_ONLY, &reader), 0);
  EXPECT_EQ(OSA_cfg_Close(reader), 0);
  EXPECT_EQ(OSA_cfg_Close(handle), 0);
}

TEST_F(StoreTest, OpenWithCreateTruncatesThenReadsAndWrites) {
  const std::string path = machine_ + "/" + user_ + "/domain.key";
  put(path, "old key material");
  ConfigHandle* handle = nullptr;
  ASSERT_EQ(OSA_cfg_Open(nullptr, 12, OSA_FILE_CREATE, &handle), 0);
  // Checked before the first write, so it is the open that emptied the file.
  EXPECT_EQ(get(path), "");
  int32_t count = 0;
  // Writing at offset 4 of an empty file leaves four zero bytes in front, which makes 4 + 5 = 9
  // bytes in the end.
  EXPECT_EQ(OSA_cfg_Write(handle, 4, 5, "hello", &count), 0);
  EXPECT_EQ(count, 5);
  char buffer[16] = {};
  // Sixteen bytes are asked for and five are there: a short read is a success, and only the count
  // tells how much arrived.
  EXPECT_EQ(OSA_cfg_Read(handle, 4, sizeof buffer, buffer, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(OSA_cfg_Close(handle), 0);
  // The explicit length 9 is needed because the text starts with zero bytes; built from the
  // literal alone, the string would be empty.
  EXPECT_EQ(get(path), std::string("\0\0\0\0hello", 9));

  // Read-write without create keeps the content.
  ASSERT_EQ(OSA_cfg_Open(nullptr, 12, 0, &handle), 0);
  EXPECT_EQ(OSA_cfg_Close(handle), 0);
  EXPECT_EQ(get(path), std::string("\0\0\0\0hello", 9));
}

TEST_F(StoreTest, OpenKeepsTheContentOfAFileThatIsThere) {
  const std::string path = machine_ + "/vault.m00";
  for (const uint32_t flags : {0u, OSA_FILE_READ_ONLY}) {
    put(path, "made and filled by another process");
    ConfigHandle* handle = nullptr;
    ASSERT_EQ(OSA_cfg_Open(nullptr, 7, flags, &handle), 0) << flags;
    char buffer[64] = {};
    int32_t count = 0;
    EXPECT_EQ(OSA_cfg_Read(handle, 0, sizeof buffer, buffer, &count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)),
              "made and filled by another process") << flags;
    EXPECT_EQ(OSA_cfg_Close(handle), 0);
    EXPECT_EQ(OSA_cfg_Open(nullptr, 7, flags, nullptr), 0);
    EXPECT_EQ(get(path), "made and filled by another process") << flags;
  }
}

TEST_F(StoreTest, OpenRefusesWhatIsPlantedAtTheClassPath) {
  const std::string path = machine_ + "/vault.nfo";
  const std::string target = root_ + "/target";
  enum class Planted { kLinkToFile, kDanglingLink, kFifo, kDirectory };
  for (const Planted kind : {Planted::kLinkToFile, Planted::kDanglingLink, Planted::kFifo,
                             Planted::kDirectory}) {
    for (const uint32_t flags : {0u, OSA_FILE_READ_ONLY, OSA_FILE_CREATE}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " flags " + std::to_string(flags));
      std::filesystem::remove_all(path);
      std::filesystem::remove_all(target);
      std::unique_ptr<UnpeeredFifo> fifo;
      if (kind == Planted::kLinkToFile) put(target, "not yours");
      if (kind == Planted::kLinkToFile || kind == Planted::kDanglingLink) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      }
      if (kind == Planted::kFifo) fifo = std::make_unique<UnpeeredFifo>(path);
      if (kind == Planted::kDirectory) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      }
      ConfigHandle* handle = reinterpret_cast<ConfigHandle*>(1);
      EXPECT_EQ(OSA_cfg_Open(nullptr, 10, flags, &handle), -1);
      EXPECT_EQ(handle, nullptr);
      int32_t present = 7;
      EXPECT_EQ(OSA_cfg_Status(nullptr, 10, &present, nullptr, nullptr, 0, nullptr, nullptr), 0);
      EXPECT_EQ(present, 0);
      if (fifo) {
        EXPECT_FALSE(fifo->released()) << "an open waited for the FIFO's other end";
      }
      if (kind == Planted::kLinkToFile) {
        EXPECT_EQ(get(target), "not yours");
      }
      if (kind == Planted::kDanglingLink) {
        EXPECT_FALSE(exists(target));
      }
    }
  }
}

TEST_F(StoreTest, OpenWithoutAnOutSlotOnlyMakesSureTheFileOpens) {
  const std::string path = machine_ + "/seedinfo.dat";
  // Mode 0 creates a missing file too, so the create flag is not what decides whether the file
  // comes into being.
  EXPECT_EQ(OSA_cfg_Open(nullptr, 9, 0, nullptr), 0);
  EXPECT_TRUE(exists(path));
  // Nothing is left open or locked: this thread can take the file exclusively.
  LockedFile file;
  ASSERT_EQ(OSA_FileOpen(path.c_str(), 0, &file), 0);
  OSA_FileClose(&file);
}

TEST_F(StoreTest, OpenFailures) {
  // A value that is not null, and is never followed, shows that a failed open clears the caller's
  // slot instead of leaving it as it was.
  ConfigHandle* handle = reinterpret_cast<ConfigHandle*>(1);
  EXPECT_EQ(OSA_cfg_Open(nullptr, 14, 0, &handle), -1);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(OSA_cfg_Open(nullptr, 14, 0, nullptr), -1);
  // The per-user directory does not exist under the user directory root yet.
  std::filesystem::remove_all(machine_ + "/" + user_);
  handle = reinterpret_cast<ConfigHandle*>(1);
  // The create flag makes the file but not its parent directory, so the open fails once that
  // directory is gone.
  EXPECT_EQ(OSA_cfg_Open(nullptr, 4, OSA_FILE_CREATE, &handle), -1);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(StoreTest, BadHandlesAreRefusedBeforeAnythingIsTouched) {
  EXPECT_EQ(OSA_cfg_CheckHandle(nullptr), OSA_CFG_NO_HANDLE);
  ConfigHandle* handle = nullptr;
  ASSERT_EQ(OSA_cfg_Open(nullptr, 2, 0, &handle), 0);
  int32_t count = 0;
  char byte = 0;

  // Each case damages one field of a live handle and then restores it, so the next case meets a
  // single fault and the handle can still be closed at the end.
  struct Case {
    void (*spoil)(ConfigHandle*);
    void (*mend)(ConfigHandle*);
    int32_t expected;
  };
  const Case cases[] = {
      {[](ConfigHandle* h) { h->self = nullptr; }, [](ConfigHandle* h) { h->self = h; },
       OSA_CFG_BAD_SELF},
      {[](ConfigHandle* h) { h->marker = 553; },
       [](ConfigHandle* h) { h->marker = OSA_CFG_HANDLE_MARKER; }, OSA_CFG_BAD_MARKER},
  };
  for (const Case& c : cases) {
    c.spoil(handle);
    EXPECT_EQ(OSA_cfg_CheckHandle(handle), c.expected);
    EXPECT_EQ(OSA_cfg_Read(handle, 0, 1, &byte, &count), c.expected);
    EXPECT_EQ(OSA_cfg_Write(handle, 0, 1, "x", &count), c.expected);
    // A refused close must not free the handle, because the mend step below writes through the
    // same pointer.
    EXPECT_EQ(OSA_cfg_Close(handle), c.expected);
    c.mend(handle);
  }
  EXPECT_EQ(OSA_cfg_Read(nullptr, 0, 1, &byte, &count), OSA_CFG_NO_HANDLE);
  EXPECT_EQ(OSA_cfg_Close(nullptr), OSA_CFG_NO_HANDLE);
  // The refused close released nothing: the handle still works and closes.
  EXPECT_EQ(OSA_cfg_Write(handle, 0, 1, "x", &count), 0);
  EXPECT_EQ(OSA_cfg_Close(handle), 0);
}

TEST_F(StoreTest, StatusReportsExistenceSizeAndName) {
  const std::string path = machine_ + "/vault.wrk";
  const int32_t size = static_cast<int32_t>(path.size() + 1);
  // The 7s are neither expected answer, so the zeros below must have been stored by the call.
  int32_t present = 7;
  uint32_t length = 7;
  int32_t nameSize = 0;
  // A missing file is not an error: the call succeeds and reports absence and length 0. With no
  // room and no name buffer it still gives the size needed, so a caller can ask first and then
  // allocate.
  EXPECT_EQ(OSA_cfg_Status(nullptr, 11, &present, &length, nullptr, 0, nullptr, &nameSize), 0);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(nameSize, size);

  put(path, "12345");
  std::vector<char> name(OSA_PATH_SIZE, '#');
  EXPECT_EQ(OSA_cfg_Status(nullptr, 11, &present, &length, nullptr, static_cast<uint32_t>(size),
                           name.data(), &nameSize), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(length, 5u);
  EXPECT_STREQ(name.data(), path.c_str());

  // One byte less of room: the path without its terminator, the byte after it untouched.
  std::fill(name.begin(), name.end(), '#');
  // The null arguments show that each of these results may be left out.
  EXPECT_EQ(OSA_cfg_Status(nullptr, 11, nullptr, nullptr, nullptr, static_cast<uint32_t>(size - 1),
                           name.data(), nullptr), 0);
  EXPECT_EQ(std::string(name.data(), static_cast<size_t>(size - 1)), path);
  EXPECT_EQ(name[static_cast<size_t>(size - 1)], '#');

  // A class out of range gives OSA_CFG_NO_HANDLE here, whereas open and delete give -1 for it.
  EXPECT_EQ(OSA_cfg_Status(nullptr, 14, &present, &length, nullptr, 0, nullptr, &nameSize),
            OSA_CFG_NO_HANDLE);
}

TEST_F(StoreTest, DeleteRemovesTheClassFile) {
  const std::string path = machine_ + "/backup.000";
  put(path, "x");
  EXPECT_EQ(OSA_cfg_Delete(5), 0);
  EXPECT_FALSE(exists(path));
  // The file is already gone, and deleting a missing file counts as a failure.
  EXPECT_EQ(OSA_cfg_Delete(5), -1);
  EXPECT_EQ(OSA_cfg_Delete(14), -1);
}

TEST_F(StoreTest, ClassTellsTheKindOfKeyStoreAndTheUserName) {
  const std::string hostseal = machine_ + "/hostseal";
  const std::string domainKey = machine_ + "/" + user_ + "/domain.key";
  struct Case {
    bool machine;
    bool user;
    int32_t kind;
  };
  // The machine file decides first: with it the kind is -1 whether or not the user's file exists.
  // The user's file alone gives 1, and neither gives 0.
  const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, -1}, {true, true, -1}};
  for (const Case& c : cases) {
    std::filesystem::remove(hostseal);
    std::filesystem::remove(domainKey);
    // Empty files are enough, as the kind depends on the files being there and not on their
    // content.
    if (c.machine) put(hostseal, "");
    if (c.user) put(domainKey, "");
    int32_t kind = 99;
    int32_t second = 99;
    uint32_t nameLength = 0;
    char name[32];
    EXPECT_EQ(OSA_cfg_Class(nullptr, &kind, &second, sizeof name, name, &nameLength), 0);
    EXPECT_EQ(kind, c.kind) << c.machine << c.user;
    EXPECT_EQ(second, 0);
    // The length leaves out the terminator, unlike the path sizes of the other calls.
    EXPECT_EQ(nameLength, user_.size());
    EXPECT_STREQ(name, user_.c_str());
  }

  // Room for the name alone: no terminator; room 0: nothing is copied.
  const uint32_t length = static_cast<uint32_t>(user_.size());
  // For a user id of 1000 the rooms are 4, 5 and 0: the four digits alone, the digits with a
  // terminator, and nothing. The reported length is 4 each time.
  for (uint32_t room : {length, length + 1, 0u}) {
    char name[32];
    std::memset(name, '#', sizeof name);
    int32_t kind = 0, second = 0;
    uint32_t nameLength = 0;
    EXPECT_EQ(OSA_cfg_Class(nullptr, &kind, &second, room, name, &nameLength), 0);
    EXPECT_EQ(nameLength, length);
    std::string expected = room == 0 ? std::string() : user_.substr(0, room);
    if (room > length) expected.push_back('\0');
    EXPECT_EQ(std::string(name, expected.size()), expected) << room;
    // The first byte past the expected text must keep its filling, which catches a terminator
    // written beyond the room given.
    EXPECT_EQ(name[expected.size()], '#') << room;
  }
}

TEST_F(StoreTest, RunMkUserDirRunsOnlyAConfiguredStringCommand) {
  const std::string ran = root_ + "/ran";
  const std::string base = stringRecord("ConfigDirectory", machine_);
  struct Case {
    std::string lines;
    int32_t expected;
    bool runs;
  };
  // The result is the raw wait status, which holds the exit code in its second byte: "exit 3"
  // gives 3 << 8 = 768, not 3.
  const Case cases[] = {
      {base + stringRecord("MkUserDir", "touch " + ran), 0, true},
      {base + stringRecord("MkUserDir", "exit 3"), 3 << 8, false},
      {base, OSA_CFG_NO_HANDLE, false},
      {base + "MkUserDir:b:2:74:6f\n", OSA_CFG_NO_HANDLE, false},  // bytes are no command
  };
  for (const Case& c : cases) {
    // The marker file of an earlier case would otherwise pass for a run of this one.
    std::filesystem::remove(ran);
    // The store is not reset between cases, so each call has to take the command from the file as
    // it now stands.
    configure(c.lines);
    EXPECT_EQ(OSA_RunMkUserDir(), c.expected) << c.lines;
    EXPECT_EQ(exists(ran), c.runs) << c.lines;
  }
  // A configuration file that cannot be opened gives the platform's error number.
  const std::string notADirectory = config_ + "/pexa.cfg";
  osaConfigFilePath = notADirectory.c_str();
  EXPECT_EQ(OSA_RunMkUserDir(), ENOTDIR);
  // The global holds a bare pointer into the local string, so it has to point back to the
  // fixture's path before that string is destroyed.
  osaConfigFilePath = config_.c_str();
}

TEST_F(StoreTest, CreateRunsTheCommandAndAlwaysGivesZero) {
  const std::string ran = root_ + "/ran";
  configure(stringRecord("ConfigDirectory", machine_) + stringRecord("MkUserDir", "touch " + ran));
  EXPECT_EQ(OSA_cfg_Create(), 0);
  EXPECT_TRUE(exists(ran));
  configure(stringRecord("ConfigDirectory", machine_) + stringRecord("MkUserDir", "exit 1"));
  // A failing command's status is dropped here, so a caller that needs it has to use
  // OSA_RunMkUserDir.
  EXPECT_EQ(OSA_cfg_Create(), 0);
}

}  // namespace
