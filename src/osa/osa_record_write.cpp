// Writing record lines: NAME:s:LEN:VALUE for strings, NAME:b:LEN:xx:xx... for bytes.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "osa/osa_record.h"

namespace {

// A record line being built in a line buffer; full turns true once anything did not fit
// with room for the terminating NUL.
struct LineBuilder {
  char text[OSA_RECORD_LINE_SIZE];
  size_t used;
  bool full;
};

// Appends count bytes; marks the builder full (appending nothing) when they would leave no
// room for the NUL.
void appendBytes(LineBuilder* line, const char* bytes, size_t count) {
  if (line->full || count >= sizeof line->text - line->used) {
    line->full = true;
    return;
  }
  std::memcpy(line->text + line->used, bytes, count);
  line->used += count;
}

// Appends one character.
void appendChar(LineBuilder* line, char c) { appendBytes(line, &c, 1); }

// Appends a signed 64-bit number in decimal, as "%ld" writes it.
void appendDecimal(LineBuilder* line, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  appendBytes(line, digits, static_cast<size_t>(result.ptr - digits));
}

// Appends the head NAME:TYPE:LEN.
void appendHead(LineBuilder* line, const char* name, size_t nameLength, char type,
                int64_t length) {
  appendBytes(line, name, nameLength);
  appendChar(line, ':');
  appendChar(line, type);
  appendChar(line, ':');
  appendDecimal(line, length);
}

// Writes the whole line; true only when every byte of it was written.
bool writeLine(int fd, const LineBuilder* line) {
  size_t done = 0;
  while (done < line->used) {
    const ssize_t n = write(fd, line->text + done, line->used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when name has 1 to 32 characters, none of them ":" or a newline, so that the reader
// finds it again under the same name.
bool nameIsValid(const char* name, size_t* nameLength) {
  const size_t length = strnlen(name, OSA_RECORD_NAME_SIZE);
  if (length == 0 || length > OSA_RECORD_NAME_MAX) return false;
  if (std::memchr(name, ':', length) != nullptr || std::memchr(name, '\n', length) != nullptr)
    return false;
  *nameLength = length;
  return true;
}

// Writes NAME:b:LEN and each byte as ":%2.2x", then the newline; the length, 0 when refused
// or not written.
int64_t writeBytesRecord(int fd, const char* name, size_t nameLength, const uint8_t* bytes,
                         int64_t length) {
  // A record of no bytes reads as the end of the file and would hide every later record.
  if (length <= 0) return 0;
  // A length that large can never fit; checked first so that 3 * length cannot overflow.
  if (length > static_cast<int64_t>(OSA_RECORD_LINE_SIZE)) return 0;
  if (static_cast<int64_t>(nameLength) + 3 * length + 8 > OSA_RECORD_LINE_SIZE) return 0;
  static constexpr char hex[] = "0123456789abcdef";
  LineBuilder line{};
  appendHead(&line, name, nameLength, 'b', length);
  for (int64_t i = 0; i < length; ++i) {
    const char piece[3] = {':', hex[bytes[i] >> 4], hex[bytes[i] & 0x0f]};
    appendBytes(&line, piece, sizeof piece);
  }
  appendChar(&line, '\n');
  if (line.full || !writeLine(fd, &line)) return 0;
  return length;
}

// Writes NAME:s:LEN:VALUE and the newline in one write; the value's length, 0 when refused
// or not written.
int64_t writeStringRecord(int fd, const char* name, size_t nameLength, const char* value,
                          int64_t length) {
  const size_t valueLength = strnlen(value, OSA_RECORD_LINE_SIZE);
  // An empty value reads as the end of the file and would hide every later record.
  if (valueLength == 0) return 0;
  if (nameLength + valueLength + 8 > OSA_RECORD_LINE_SIZE) return 0;
  // A newline in the value would end the record early and start a line of its own.
  if (std::memchr(value, '\n', valueLength) != nullptr) return 0;
  LineBuilder line{};
  appendHead(&line, name, nameLength, 's', length);
  appendChar(&line, ':');
  appendBytes(&line, value, valueLength);
  appendChar(&line, '\n');
  if (line.full || !writeLine(fd, &line)) return 0;
  return static_cast<int64_t>(valueLength);
}

}  // namespace

int64_t OSA_WriteRecord(int fd, const char* name, char type, const void* value, int64_t length) {
  size_t nameLength = 0;
  if (name == nullptr || value == nullptr || !nameIsValid(name, &nameLength)) return 0;
  if (type == 'b')
    return writeBytesRecord(fd, name, nameLength, static_cast<const uint8_t*>(value), length);
  if (type == 's')
    return writeStringRecord(fd, name, nameLength, static_cast<const char*>(value), length);
  return 0;
}
