// Fuzzes the record-line reader. Input: one byte with the room (mod 300), then the bytes of a
// record file. The file is read record by record and searched for the names "Trace" and
// "TraceFile"; whatever the bytes, no buffer may be overrun (the destination has exactly the
// room), a string result must be a size shorter than the line, and a byte result must not
// exceed the room.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "osa/osa_record.h"

namespace {

// Checks one reader result against the room and the record's type.
void checkResult(int32_t result, char type, uint32_t room) {
  if (result > 0 && type == 's' && static_cast<uint32_t>(result) >= OSA_RECORD_LINE_SIZE)
    std::abort();
  if (result > 0 && type == 'b' && static_cast<uint32_t>(result) > room) std::abort();
  if (result < -1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t room = data[0] % OSA_RECORD_LINE_SIZE;
  ++data;
  --size;
  const int fd = memfd_create("osa_records", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  // Heap blocks of exactly the given sizes, so that an overrun is seen at once.
  std::vector<uint8_t> destination(room);
  std::vector<char> name(OSA_RECORD_NAME_SIZE);
  uint8_t* out = room ? destination.data() : nullptr;
  for (int records = 0; records < 64; ++records) {
    char type = 0;
    const int32_t result = OSA_ReadRecord(fd, name.data(), &type, out, room);
    checkResult(result, type, room);
    if (result != 0 && strnlen(name.data(), OSA_RECORD_NAME_SIZE) >= OSA_RECORD_NAME_SIZE)
      std::abort();
    if (result == 0 && lseek(fd, 0, SEEK_CUR) >= static_cast<off_t>(size)) break;
  }
  for (const char* sought : {"Trace", "TraceFile"}) {
    char type = 0;
    checkResult(OSA_FindRecord(fd, sought, &type, out, room), type, room);
  }
  close(fd);
  return 0;
}
