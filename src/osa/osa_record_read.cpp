// Reading record lines: the line reader, the record reader and the finder. A line is parsed
// through a bounds-checked, forward-only view as NAME ":" TYPE ":" LEN ":" VALUE; the bytes of
// a "b" record are read one ":"-separated hex number after the other.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "osa/osa_record.h"

namespace {

// A forward-only view over the text of one line.
struct TextView {
  const char* data;  // next unread character
  size_t left;       // characters that may still be read
};

// True when the view has a next character and it is c (not consumed).
bool viewPeekIs(const TextView* view, char c) { return view->left > 0 && view->data[0] == c; }

// Moves past one character.
void viewSkipOne(TextView* view) {
  ++view->data;
  --view->left;
}

// Consumes c when it is next; true when it was.
bool viewTakeIf(TextView* view, char c) {
  if (!viewPeekIs(view, c)) return false;
  viewSkipOne(view);
  return true;
}

// True for the white-space characters of the C locale.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Moves past white space.
void viewSkipBlanks(TextView* view) {
  while (view->left > 0 && isBlank(view->data[0])) viewSkipOne(view);
}

// Takes the run of characters before the first stop character (or the end); returns it.
TextView viewTakeUntil(TextView* view, char stop) {
  TextView run{view->data, 0};
  while (view->left > 0 && view->data[0] != stop) {
    viewSkipOne(view);
    ++run.left;
  }
  return run;
}

// Takes the run of non-blank characters; returns it.
TextView viewTakeWord(TextView* view) {
  TextView run{view->data, 0};
  while (view->left > 0 && !isBlank(view->data[0])) {
    viewSkipOne(view);
    ++run.left;
  }
  return run;
}

// Value of a hex digit, -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a decimal signed 64-bit number as "%ld" does: blanks, an optional sign, at least one
// digit; a number out of range reads as the nearest limit. False when no digit follows.
bool viewTakeDecimal(TextView* view, int64_t* out) {
  viewSkipBlanks(view);
  const bool negative = viewPeekIs(view, '-');
  if (negative || viewPeekIs(view, '+')) viewSkipOne(view);
  uint64_t magnitude = 0;
  bool overflow = false;
  size_t digits = 0;
  while (view->left > 0 && view->data[0] >= '0' && view->data[0] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(view->data[0] - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
    else magnitude = magnitude * 10 + digit;
    viewSkipOne(view);
    ++digits;
  }
  if (digits == 0) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (overflow || magnitude > limit) magnitude = limit;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Reads a hex number as "%x" does: blanks, an optional sign, an optional 0x prefix (which
// alone reads as 0), hex digits; stores the low 8 bits of the converted number (a number
// too large for 64 bits converts to all ones). False when nothing converts.
bool viewTakeHexByte(TextView* view, uint8_t* out) {
  viewSkipBlanks(view);
  const bool negative = viewPeekIs(view, '-');
  if (negative || viewPeekIs(view, '+')) viewSkipOne(view);
  bool converted = false;
  if (viewTakeIf(view, '0')) {
    converted = true;
    if (!viewTakeIf(view, 'x')) viewTakeIf(view, 'X');
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  while (view->left > 0 && hexDigit(view->data[0]) >= 0) {
    if (magnitude >> 60 != 0) overflow = true;
    magnitude = (magnitude << 4) | static_cast<uint64_t>(hexDigit(view->data[0]));
    viewSkipOne(view);
    converted = true;
  }
  if (!converted) return false;
  const uint64_t number = overflow ? UINT64_MAX : negative ? 0 - magnitude : magnitude;
  *out = static_cast<uint8_t>(number & 0xff);
  return true;
}

// Parses "%x:%s" from rest: the number's low 8 bits into *byte and the following word into
// *next. Returns the count of fields parsed: 0, 1 (no ":" or no word after it) or 2.
int takeBytePair(TextView rest, uint8_t* byte, TextView* next) {
  if (!viewTakeHexByte(&rest, byte)) return 0;
  if (!viewTakeIf(&rest, ':')) return 1;
  viewSkipBlanks(&rest);
  *next = viewTakeWord(&rest);
  return next->left == 0 ? 1 : 2;
}

// The fields of one record line.
struct RecordLine {
  char type;
  int64_t length;
  TextView value;
};

// Parses NAME:TYPE:LEN:VALUE from the line, storing the name (with its NUL) and the type as
// they are reached. False for a malformed line: a field missing or empty, or a name over 32
// characters. The value is not copied here, so a value of any length that fits the line reads
// (the writer's limits allow values of up to 291 characters).
bool parseRecordLine(const char* line, char* name, char* type, RecordLine* record) {
  TextView view{line, strnlen(line, OSA_RECORD_LINE_SIZE)};
  const TextView nameRun = viewTakeUntil(&view, ':');
  if (nameRun.left == 0 || nameRun.left > OSA_RECORD_NAME_MAX) return false;
  std::memcpy(name, nameRun.data, nameRun.left);
  name[nameRun.left] = '\0';
  if (!viewTakeIf(&view, ':') || view.left == 0) return false;
  record->type = view.data[0];
  *type = record->type;
  viewSkipOne(&view);
  if (!viewTakeIf(&view, ':') || !viewTakeDecimal(&view, &record->length)) return false;
  if (!viewTakeIf(&view, ':')) return false;
  record->value = viewTakeUntil(&view, '\n');
  return record->value.left > 0;
}

// Stores the bytes of a "b" record; LEN, -1 when LEN exceeds the room, 0 for LEN 0 or when
// the value holds fewer than LEN numbers.
int32_t readBytesValue(const RecordLine* record, uint8_t* destination, uint32_t room) {
  const uint64_t count = static_cast<uint64_t>(record->length);
  if (count > room) return -1;
  if (count == 0) return 0;
  TextView rest = record->value;
  for (uint64_t i = 0;; ++i) {
    uint8_t byte = 0;
    TextView next{};
    const int fields = takeBytePair(rest, &byte, &next);
    if (fields == 0) return 0;
    destination[i] = byte;
    if (fields == 1) return i + 1 == count ? static_cast<int32_t>(count) : 0;
    if (i + 1 >= count) return static_cast<int32_t>(count);
    rest = next;
  }
}

}  // namespace

int32_t OSA_ReadLine(char* line, int fd) {
  size_t used = 0;
  bool overLong = false;
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      line[0] = '\0';
      return n == 0 ? 0 : -1;
    }
    if (used < OSA_RECORD_LINE_SIZE - 1) line[used++] = c;
    else overLong = true;
    if (c == '\n') break;
  }
  if (overLong) used = 0;
  line[used] = '\0';
  return static_cast<int32_t>(used + 1);
}

int32_t OSA_ReadRecord(int fd, char* name, char* type, void* destination, uint32_t room) {
  char line[OSA_RECORD_LINE_SIZE];
  if (OSA_ReadLine(line, fd) <= 0) return 0;
  char typeSeen = 0;
  RecordLine record{};
  if (!parseRecordLine(line, name, type != nullptr ? type : &typeSeen, &record)) return 0;
  if (record.type == 's') {
    const uint32_t size = static_cast<uint32_t>(record.value.left) + 1;
    if (room >= size) {
      std::memcpy(destination, record.value.data, record.value.left);
      static_cast<char*>(destination)[record.value.left] = '\0';
    }
    return static_cast<int32_t>(size);
  }
  if (record.type == 'b')
    return readBytesValue(&record, static_cast<uint8_t*>(destination), room);
  return 0;
}

int32_t OSA_FindRecord(int fd, const char* name, char* type, void* destination, uint32_t room) {
  if (lseek(fd, 0, SEEK_SET) < 0) return -1;
  for (;;) {
    char found[OSA_RECORD_NAME_SIZE] = {};
    const int32_t result = OSA_ReadRecord(fd, found, type, destination, room);
    if (result == 0) return 0;
    if (std::strcmp(found, name) == 0) return result;
  }
}
