// Locked files and the whole-file operations on real files in a private temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "osa/osa_file.h"
#include "osa_test_dir.h"

namespace {

// Each test works in a private directory, removed with everything in it at the end.
using FileTest = OsaDirTest;

// size bytes of a pattern that shows a misplaced chunk.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  // The 7 * i part repeats every 256 bytes, so on its own each 4096-byte chunk would look the
  // same. Adding i / 4096 tells them apart: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1
  // after the mask.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return text;
}

TEST_F(FileTest, OpenOfAMissingFileWithoutCreateFails) {
  LockedFile file;
  // Neither flag set asks for creation, so both must fail and leave -1 in the descriptor.
  for (uint32_t flags : {0u, OSA_FILE_READ_ONLY}) {
    EXPECT_EQ(OSA_FileOpen(path("missing").c_str(), flags, &file), -1);
    EXPECT_EQ(file.descriptor, -1);
  }
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(FileTest, CreatedFilesGetExactly0644AndTheMaskIsLeftAlone) {
  // A mask of 077 would cut a mode of 0644 down to 0600, so finding exactly 0644 below shows that
  // the mask did not shape the new file.
  mode_t previous = umask(077);
  LockedFile file;
  ASSERT_EQ(OSA_FileCreate(path("new").c_str(), 0, &file), 0);
  // The mask can only be read by setting it, so passing 077 again reads it and keeps it for the
  // second half of the test.
  EXPECT_EQ(umask(077), 077u);  // the open did not change the process's mask
  struct stat status;
  ASSERT_EQ(fstat(file.descriptor, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // Without close-on-exec a program started by this process would inherit the descriptor, and with
  // it the flock lock.
  EXPECT_EQ(fcntl(file.descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_STREQ(file.path, path("new").c_str());
  EXPECT_EQ(OSA_FileClose(&file), 0);
  EXPECT_EQ(file.descriptor, -1);

  // An existing file keeps the permissions its owner gave it.
  put("kept", "data");
  // 0600 differs from the 0644 of new files, so a create that reset the mode of an existing file
  // would show.
  ASSERT_EQ(chmod(path("kept").c_str(), 0600), 0);
  ASSERT_EQ(OSA_FileCreate(path("kept").c_str(), 0, &file), 0);
  OSA_FileClose(&file);
  ASSERT_EQ(stat(path("kept").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  umask(previous);
}

// Whatever is planted at the path in place of a regular file, no open of any kind goes through
// it, waits on it, or makes or changes a file behind it.
TEST_F(FileTest, OnlyARegularFileIsOpened) {
  enum class Planted { kLinkToFile, kDanglingLink, kFifo, kDirectory };
  const Planted kinds[] = {Planted::kLinkToFile, Planted::kDanglingLink, Planted::kFifo,
                           Planted::kDirectory};
  const uint32_t allFlags[] = {0u, OSA_FILE_READ_ONLY, OSA_FILE_CREATE,
                               OSA_FILE_CREATE | OSA_FILE_READ_ONLY};
  for (const Planted kind : kinds) {
    for (const uint32_t flags : allFlags) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " flags " + std::to_string(flags));
      // remove_all takes away a link itself, not what it points to, and accepts a missing path.
      // The target must go as well, or the dangling link would find the file left by the round
      // before.
      std::filesystem::remove_all(path("planted"));
      std::filesystem::remove_all(path("target"));
      // Declared outside the switch so that the FIFO lives through the opens until released() is
      // asked.
      std::unique_ptr<UnpeeredFifo> fifo;
      switch (kind) {
        case Planted::kLinkToFile:
          put("target", "not yours");
          ASSERT_EQ(symlink(path("target").c_str(), path("planted").c_str()), 0);
          break;
        case Planted::kDanglingLink:
          ASSERT_EQ(symlink(path("target").c_str(), path("planted").c_str()), 0);
          break;
        case Planted::kFifo:
          fifo = std::make_unique<UnpeeredFifo>(path("planted"));
          break;
        case Planted::kDirectory:
          ASSERT_EQ(mkdir(path("planted").c_str(), 0700), 0);
          break;
      }
      LockedFile file;
      EXPECT_EQ(OSA_FileOpen(path("planted").c_str(), flags, &file), -1);
      EXPECT_EQ(file.descriptor, -1);
      // These calls take no flags, so one pass per kind of planted entry is enough.
      if (flags == 0) {
        uint32_t size = 99;
        EXPECT_EQ(OSA_FileExists(path("planted").c_str()), -1);
        EXPECT_EQ(OSA_FileSize(path("planted").c_str(), &size), -1);
        EXPECT_EQ(size, 0u);
        // A dangling link already occupies the path, so creating a new file must fail there even
        // though the link's target does not exist.
        EXPECT_EQ(osaFileCreateNew(path("planted").c_str()), -1);
      }
      if (fifo) {
        EXPECT_FALSE(fifo->released()) << "an open waited for the FIFO's other end";
      }
      if (kind == Planted::kLinkToFile) {
        EXPECT_EQ(get("target"), "not yours");
      }
      if (kind == Planted::kDanglingLink) {
        // An open that followed the link while creating would have made the target.
        EXPECT_FALSE(std::filesystem::exists(path("target")));
      }
    }
  }
}

TEST_F(FileTest, CreateNewMakesOnlyAMissingFile) {
  mode_t previous = umask(077);
  EXPECT_EQ(osaFileCreateNew(path("new").c_str()), 0);
  umask(previous);
  struct stat status;
  ASSERT_EQ(stat(path("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  put("full", "keep me");
  EXPECT_EQ(osaFileCreateNew(path("full").c_str()), -1);
  EXPECT_EQ(get("full"), "keep me");
  // Missing parent directories are not created on the way.
  EXPECT_EQ(osaFileCreateNew(path("no/such/dir").c_str()), -1);
}

TEST_F(FileTest, PathsOf256CharactersAreRefusedNotCut) {
  // The directory, "/" and name make exactly 255 characters; one more character makes 256.
  std::string longest = path(std::string(255 - tmp_.root().size() - 1, 'p'));
  // With a root of 20 characters the name gets 234, which also keeps it within the 255 bytes Linux
  // file systems commonly allow for one name.
  ASSERT_EQ(longest.size(), 255u);
  LockedFile file;
  ASSERT_EQ(OSA_FileCreate(longest.c_str(), 0, &file), 0);
  EXPECT_STREQ(file.path, longest.c_str());
  OSA_FileClose(&file);

  std::string tooLong = longest + "q";
  // The field is filled without any NUL, so the strnlen check below passes only if the refused
  // open left a terminated string in it.
  std::memset(file.path, 'x', sizeof file.path);
  for (uint32_t flags : {0u, OSA_FILE_READ_ONLY, OSA_FILE_CREATE}) {
    EXPECT_EQ(OSA_FileOpen(tooLong.c_str(), flags, &file), -1);
    EXPECT_EQ(file.descriptor, -1);
    EXPECT_LT(strnlen(file.path, sizeof file.path), sizeof file.path);
  }
  EXPECT_EQ(OSA_FileExists(tooLong.c_str()), -1);
  EXPECT_EQ(OSA_FileOpen(nullptr, OSA_FILE_CREATE, &file), -1);  // no path at all
  EXPECT_EQ(file.descriptor, -1);
  uint32_t size = 99;
  EXPECT_EQ(OSA_FileSize(tooLong.c_str(), &size), -1);
  EXPECT_EQ(size, 0u);
}

TEST_F(FileTest, CreateTruncatesAnExistingFileInBothModes) {
  // Read-only limits what the handle may do afterwards, not the emptying: the file ends up empty
  // under both flag sets.
  for (uint32_t flags : {0u, OSA_FILE_READ_ONLY}) {
    put("f", "old content");
    LockedFile file;
    ASSERT_EQ(OSA_FileCreate(path("f").c_str(), flags, &file), 0) << flags;
    OSA_FileClose(&file);
    EXPECT_EQ(get("f"), "") << flags;
  }
}

TEST_F(FileTest, ReadAndWriteAtOffsets) {
  LockedFile file;
  ASSERT_EQ(OSA_FileCreate(path("f").c_str(), 0, &file), 0);
  int32_t count = 0;
  EXPECT_EQ(OSA_FileWriteAt(&file, 0, "hello", 5, &count), 0);
  EXPECT_EQ(count, 5);
  // Writing at 10 after five bytes leaves a gap at offsets 5 to 9 that reads as zeros, and makes
  // the file 15 bytes long.
  EXPECT_EQ(OSA_FileWriteAt(&file, 10, "world", 5, &count), 0);
  char buffer[32] = {};
  // From offset 2 only 15 - 2 = 13 bytes remain, fewer than the 32 asked for.
  EXPECT_EQ(OSA_FileReadAt(&file, 2, buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(count, 13);  // a short read is no failure
  EXPECT_EQ(std::string(buffer, 13), std::string("llo\0\0\0\0\0world", 13));
  // An offset past the end is a success with a count of 0, not an error.
  EXPECT_EQ(OSA_FileReadAt(&file, 100, buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(count, 0);
  OSA_FileClose(&file);

  // A failing read leaves the count alone; a write through a read-only file fails.
  count = 77;
  // The handle was closed above and its descriptor is gone, so the read has nothing to work on.
  EXPECT_LT(OSA_FileReadAt(&file, 0, buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(count, 77);
  ASSERT_EQ(OSA_FileOpen(path("f").c_str(), OSA_FILE_READ_ONLY, &file), 0);
  EXPECT_EQ(OSA_FileWriteAt(&file, 0, "x", 1, &count), -1);
  // Unlike a failing read, a failing write does change the count: it becomes -1.
  EXPECT_EQ(count, -1);
  OSA_FileClose(&file);
  EXPECT_EQ(get("f").substr(0, 5), "hello");
}

TEST_F(FileTest, ExistsAndSize) {
  uint32_t size = 99;
  // The result is a status, not a truth value: 0 means present and -1 means it was not found.
  EXPECT_EQ(OSA_FileExists(path("f").c_str()), -1);
  EXPECT_EQ(OSA_FileSize(path("f").c_str(), &size), -1);
  EXPECT_EQ(size, 0u);
  put("f", pattern(5000));
  EXPECT_EQ(OSA_FileExists(path("f").c_str()), 0);
  EXPECT_EQ(OSA_FileSize(path("f").c_str(), &size), 0);
  EXPECT_EQ(size, 5000u);
}

TEST_F(FileTest, WriteAllThenReadAllRoundTrips) {
  put("f", pattern(20000));  // a longer old file is replaced, not overwritten in part
  // The sizes sit on and around multiples of 4096, where a chunked loop goes wrong first; 12289 is
  // 3 * 4096 + 1.
  for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 12289u}) {
    std::string data = pattern(size);
    ASSERT_EQ(OSA_FileWriteAll(path("f").c_str(), data.data(), static_cast<int32_t>(size)), 0);
    EXPECT_EQ(get("f"), data) << size;
    void* block = nullptr;
    int32_t read = -1;
    ASSERT_EQ(OSA_FileReadAll(path("f").c_str(), &block, &read), 0) << size;
    // Even an empty file gives a block that is not null, and the caller releases it with free.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), static_cast<size_t>(read)), data) << size;
    free(block);
  }
}

TEST_F(FileTest, WholeFileFailures) {
  // Both outputs start with values other than null and 0, so the checks prove that the failing
  // read resets them.
  void* block = reinterpret_cast<void*>(1);
  int32_t size = 5;
  EXPECT_EQ(OSA_FileReadAll(path("missing").c_str(), &block, &size), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0);

  // A bad length is refused before the old file is removed.
  put("f", "keep me");
  EXPECT_EQ(OSA_FileWriteAll(path("f").c_str(), "x", -1), -1);
  EXPECT_EQ(OSA_FileWriteAll(path("f").c_str(), nullptr, 3), -1);
  EXPECT_EQ(get("f"), "keep me");
  EXPECT_EQ(OSA_FileWriteAll(path("no/such/dir").c_str(), "x", 1), -1);
}

TEST_F(FileTest, CopyInChunks) {
  put("destination", pattern(30000));  // an existing longer destination ends at the source's size
  // 8192 ends exactly on a multiple of 4096, while 9000 leaves a last piece of 808 bytes.
  for (size_t size : {0u, 1u, 4096u, 4097u, 8192u, 9000u}) {
    put("source", pattern(size));
    EXPECT_EQ(OSA_FileCopy(path("destination").c_str(), path("source").c_str()), 0) << size;
    EXPECT_EQ(get("destination"), pattern(size)) << size;
  }
}

TEST_F(FileTest, CopyFailuresLeaveFilesAlone) {
  // The source has to be found before the destination is created, or a failed copy would leave an
  // empty file behind.
  EXPECT_EQ(OSA_FileCopy(path("destination").c_str(), path("missing").c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(path("destination")));

  // A file copied onto itself would be emptied before it is read: the copy is refused.
  put("self", "precious");
  EXPECT_EQ(OSA_FileCopy(path("self").c_str(), path("self").c_str()), -1);
  EXPECT_EQ(get("self"), "precious");
}

TEST_F(FileTest, DirectoriesAndDeletion) {
  // Under 022 a directory asked for with 0777 would come out as 0755, so 0700 has to come from the
  // call itself.
  mode_t previous = umask(022);
  EXPECT_EQ(OSA_DirCreate(path("d").c_str()), 0);
  struct stat status;
  ASSERT_EQ(stat(path("d").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(OSA_DirCreate(path("d").c_str()), -1);
  umask(previous);

  put("f", "x");
  EXPECT_EQ(OSA_FileDelete(path("f").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path("f")));
  EXPECT_EQ(OSA_FileDelete(path("f").c_str()), -1);
}

TEST_F(FileTest, CopyPathCopiesAtMostLengthBytes) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(OSA_CopyPath("abc", buffer, 8), 0);
  EXPECT_STREQ(buffer, "abc");
  std::memset(buffer, '#', sizeof buffer);
  // Four bytes are copied and no NUL is added when the text is longer than the length, so the
  // buffer is compared by size and not as a C string.
  EXPECT_EQ(OSA_CopyPath("abcdefghij", buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 8), "abcd####");
  // A negative length copies nothing and still reports success; the buffer keeps its earlier
  // content.
  EXPECT_EQ(OSA_CopyPath("abc", buffer, -1), 0);
  EXPECT_EQ(std::string(buffer, 8), "abcd####");
}

// A thread asking again for a file it holds itself is refused where the lock would wait for
// it, and served where the locks agree.
TEST_F(FileTest, SecondLockOfTheSameThread) {
  struct Case {
    uint32_t held;
    uint32_t asked;
    int32_t expected;
  };
  const Case cases[] = {
      {0, OSA_FILE_READ_ONLY, -1},
      {0, 0, -1},
      {0, OSA_FILE_CREATE, -1},
      {0, OSA_FILE_CREATE | OSA_FILE_READ_ONLY, -1},
      {OSA_FILE_READ_ONLY, 0, -1},
      {OSA_FILE_READ_ONLY, OSA_FILE_CREATE, -1},
      {OSA_FILE_READ_ONLY, OSA_FILE_READ_ONLY, 0},
  };
  for (const Case& c : cases) {
    // A round that asks for OSA_FILE_CREATE empties the file in its last open, so the content is
    // written anew each time.
    put("f", "held data");
    LockedFile held;
    ASSERT_EQ(OSA_FileOpen(path("f").c_str(), c.held, &held), 0);
    LockedFile second;
    EXPECT_EQ(OSA_FileOpen(path("f").c_str(), c.asked, &second), c.expected)
        << c.held << " " << c.asked;
    // Only a granted open has something to close; left open, it would go on holding its shared
    // lock.
    if (c.expected == 0) OSA_FileClose(&second);
    // A refused create must give up before it truncates, since the first handle still relies on
    // the data.
    EXPECT_EQ(get("f"), "held data") << c.held << " " << c.asked;  // nothing truncated
    OSA_FileClose(&held);
    // Once released, the same open is granted.
    ASSERT_EQ(OSA_FileOpen(path("f").c_str(), c.asked, &second), 0);
    OSA_FileClose(&second);
  }

  put("f", "12345");
  LockedFile held;
  ASSERT_EQ(OSA_FileOpen(path("f").c_str(), 0, &held), 0);
  uint32_t size = 99;
  // The file is there, yet the answer is -1 because this thread holds it exclusively. A -1
  // therefore does not prove that a file is missing.
  EXPECT_EQ(OSA_FileExists(path("f").c_str()), -1);
  EXPECT_EQ(OSA_FileSize(path("f").c_str(), &size), -1);
  // A size of 0 comes with the failure too, so only the result tells a held file from an empty
  // one.
  EXPECT_EQ(size, 0u);
  OSA_FileClose(&held);
  EXPECT_EQ(OSA_FileSize(path("f").c_str(), &size), 0);
  EXPECT_EQ(size, 5u);
}

}  // namespace
