// The trace: its state, its start and end, and entries appended to the trace file. The user
// count, switch, prefix and path are guarded by a state lock of their own, so that the first
// use initialises the trace once even when threads race; the trace mutex keeps the entries of
// this module whole with respect to each other.
#include "osa/osa_trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "osa/osa_config.h"
#include "osa/osa_runtime.h"

namespace {

constexpr uint32_t kTracePathSize = 128;
constexpr char kDefaultTracePath[] = "/tmp/pexa.log";
constexpr char kDefaultPrefix[] = "OSA/PEXA:";
// Room of one formatted piece of an entry, and of one conversion spec.
constexpr size_t kPieceSize = 256;
constexpr size_t kSpecSize = 24;

pthread_mutex_t traceStateLock = PTHREAD_MUTEX_INITIALIZER;
int32_t traceUsers = 0;
int32_t traceSwitch = 0;
const char* tracePrefix = nullptr;
char tracePath[kTracePathSize] = "/tmp/pexa.log";
pthread_mutex_t traceMutex;
bool traceMutexReady = false;

// Holds the trace state lock for its lifetime.
struct StateLockGuard {
  StateLockGuard() { pthread_mutex_lock(&traceStateLock); }
  ~StateLockGuard() { pthread_mutex_unlock(&traceStateLock); }
  StateLockGuard(const StateLockGuard&) = delete;
  StateLockGuard& operator=(const StateLockGuard&) = delete;
};

// Loads the switch ("Trace") and the path ("TraceFile") from the configuration file; a path
// that was not found, not copied or is no string leaves the default path.
void loadTraceSettings() {
  int32_t traceOn = 0;
  uint32_t room = sizeof traceOn;
  if (OSA_GetConfigValue(OSA_CFG_TRACE, &traceOn, &room) != 0) traceOn = 0;
  traceSwitch = traceOn;
  char path[kTracePathSize] = {};
  uint32_t length = sizeof path;
  const int32_t rc = OSA_GetConfigValue(OSA_CFG_TRACE_FILE, path, &length);
  if (rc == 0 && length >= 1 && length <= sizeof path && strnlen(path, sizeof path) == length - 1)
    std::memcpy(tracePath, path, length);
  else
    std::memcpy(tracePath, kDefaultTracePath, sizeof kDefaultTracePath);
}

// Registers one more user with the state lock held; the first user loads the settings and
// creates the trace mutex. 0 or the mutex initialisation's result.
int32_t addTraceUser(const char* prefix) {
  tracePrefix = prefix;
  traceSwitch = 0;
  if (traceUsers++ > 0) return 0;
  loadTraceSettings();
  const int32_t rc = OSA_MutexInit(&traceMutex);
  traceMutexReady = rc == 0;
  return rc;
}

// Writes count bytes of text as one piece; a failed write is not reported.
void writePiece(int fd, const char* text, size_t count) {
  if (count == 0) return;
  const ssize_t ignored = write(fd, text, count);
  (void)ignored;
}

// Writes a formatting result of snprintf into the piece buffer, cut to fit it.
void writeFormatted(int fd, const char* piece, int formatted) {
  if (formatted <= 0) return;
  const size_t count = static_cast<size_t>(formatted);
  writePiece(fd, piece, count < kPieceSize ? count : kPieceSize - 1);
}

// The argument type that a length modifier of an integer conversion tells the caller passed.
enum class ArgumentWidth : uint8_t { kInt, kLong, kLongLong, kIntMax, kSize, kPtrDiff };

// One conversion spec of an entry's format: the spec to format with (length modifier removed),
// the characters of the format it covers and the type its argument was passed as.
struct ConversionSpec {
  char text[kSpecSize];
  size_t formatLength;
  char conversion;
  ArgumentWidth width;
};

// The argument width of the length modifier at modifier (kInt for none, h and hh, whose
// arguments arrive promoted to int).
ArgumentWidth widthOfModifier(const char* modifier) {
  switch (modifier[0]) {
    case 'l':
      return modifier[1] == 'l' ? ArgumentWidth::kLongLong : ArgumentWidth::kLong;
    case 'L':
      return ArgumentWidth::kLongLong;
    case 'j':
      return ArgumentWidth::kIntMax;
    case 'z':
      return ArgumentWidth::kSize;
    case 't':
      return ArgumentWidth::kPtrDiff;
    default:
      return ArgumentWidth::kInt;
  }
}

// Takes the next integer argument as the type it was passed as and cuts it to 32 bits (a
// length modifier does not widen what is formatted); the low 32 bits.
uint32_t takeInteger32(va_list* arguments, ArgumentWidth width) {
  switch (width) {
    case ArgumentWidth::kLong:
      return static_cast<uint32_t>(va_arg(*arguments, unsigned long));
    case ArgumentWidth::kLongLong:
      return static_cast<uint32_t>(va_arg(*arguments, unsigned long long));
    case ArgumentWidth::kIntMax:
      return static_cast<uint32_t>(va_arg(*arguments, uintmax_t));
    case ArgumentWidth::kSize:
      return static_cast<uint32_t>(va_arg(*arguments, size_t));
    case ArgumentWidth::kPtrDiff:
      return static_cast<uint32_t>(va_arg(*arguments, ptrdiff_t));
    default:
      return va_arg(*arguments, unsigned);
  }
}

// True when c is one of the characters of set.
bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Parses the spec at format ("%", flags, width, precision, length modifier, conversion).
// False when it runs to the end of the format, holds any other character or does not fit the
// spec buffer. Flags and a precision that the conversion leaves undefined are dropped.
bool parseConversionSpec(const char* format, ConversionSpec* spec) {
  size_t at = 1;
  const size_t flagsStart = at;
  while (isOneOf(format[at], "-+ #0")) ++at;
  const size_t flagsEnd = at;
  while (format[at] >= '0' && format[at] <= '9') ++at;
  const size_t widthEnd = at;
  if (format[at] == '.') {
    ++at;
    while (format[at] >= '0' && format[at] <= '9') ++at;
  }
  const size_t precisionEnd = at;
  const ArgumentWidth width = widthOfModifier(format + at);
  if ((format[at] == 'h' && format[at + 1] == 'h') || (format[at] == 'l' && format[at + 1] == 'l'))
    at += 2;
  else if (isOneOf(format[at], "hlztjL"))
    ++at;
  if (!isOneOf(format[at], "diouxXcsp%")) return false;
  spec->conversion = format[at];
  spec->formatLength = at + 1;
  spec->width = width;
  if (spec->formatLength >= kSpecSize) return false;
  const bool integer = isOneOf(spec->conversion, "diouxX");
  size_t out = 0;
  spec->text[out++] = '%';
  for (size_t i = flagsStart; i < flagsEnd; ++i) {
    const char flag = format[i];
    if (flag == '#' && !isOneOf(spec->conversion, "oxX")) continue;
    if (flag == '0' && !integer) continue;
    spec->text[out++] = flag;
  }
  for (size_t i = flagsEnd; i < widthEnd; ++i) spec->text[out++] = format[i];
  if (integer || spec->conversion == 's')
    for (size_t i = widthEnd; i < precisionEnd; ++i) spec->text[out++] = format[i];
  spec->text[out++] = spec->conversion;
  spec->text[out] = '\0';
  return true;
}

// Formats the next argument with the spec and writes it as one piece. d i o u x X take the
// argument as the type it was passed as and format its low 32 bits, c the low 8 bits of an
// int, s and p a pointer.
void writeConversion(int fd, const ConversionSpec* spec, va_list* arguments) {
  char piece[kPieceSize];
  int formatted = 0;
  switch (spec->conversion) {
    case '%':
      formatted = std::snprintf(piece, sizeof piece, "%%");
      break;
    case 'd':
    case 'i':
      formatted = std::snprintf(piece, sizeof piece, spec->text,
                                static_cast<int32_t>(takeInteger32(arguments, spec->width)));
      break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      formatted =
          std::snprintf(piece, sizeof piece, spec->text, takeInteger32(arguments, spec->width));
      break;
    case 'c': {
      const int c = static_cast<signed char>(va_arg(*arguments, int) & 0xff);
      formatted = std::snprintf(piece, sizeof piece, spec->text, c);
      break;
    }
    case 's': {
      const char* text = va_arg(*arguments, const char*);
      formatted = std::snprintf(piece, sizeof piece, spec->text, text ? text : "(null)");
      break;
    }
    default:
      formatted = std::snprintf(piece, sizeof piece, spec->text, va_arg(*arguments, void*));
      break;
  }
  writeFormatted(fd, piece, formatted);
}

// Writes the message in pieces: each character before a "%" on its own, each conversion, and
// the text after the last conversion in one piece. A spec that cannot be formatted ends the
// message there.
void writeMessage(int fd, const char* format, va_list* arguments) {
  const char* rest = format;
  for (;;) {
    const char* percent = std::strchr(rest, '%');
    if (percent == nullptr) {
      const size_t count = std::strlen(rest);
      writePiece(fd, rest, count < kPieceSize ? count : kPieceSize - 1);
      return;
    }
    for (const char* c = rest; c < percent; ++c) writePiece(fd, c, 1);
    ConversionSpec spec{};
    if (!parseConversionSpec(percent, &spec)) return;
    writeConversion(fd, &spec, arguments);
    rest = percent + spec.formatLength;
  }
}

// Writes the time line: the time of day as asctime gives it for UTC (without its newline),
// a blank and the prefix, or ":" without one.
void writeTimeLine(int fd, const char* prefix) {
  char time[kPieceSize];
  OSA_TraceTimeText(OSA_GetSeconds(), time, sizeof time);
  char piece[kPieceSize];
  writeFormatted(fd, piece,
                 std::snprintf(piece, sizeof piece, "%24.24s %s", time, prefix ? prefix : ":"));
}

}  // namespace

uint32_t OSA_TraceTimeText(int64_t seconds, char* text, uint32_t room) {
  static constexpr char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (room == 0) return 0;
  text[0] = '\0';
  const time_t when = static_cast<time_t>(seconds);
  struct tm utc {};
  if (gmtime_r(&when, &utc) == nullptr || utc.tm_wday < 0 || utc.tm_wday > 6 ||
      utc.tm_mon < 0 || utc.tm_mon > 11)
    return 0;
  const int formatted =
      std::snprintf(text, room, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", days[utc.tm_wday],
                    months[utc.tm_mon], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                    static_cast<long long>(utc.tm_year) + 1900);
  if (formatted <= 0) return 0;
  return static_cast<uint32_t>(formatted) < room ? static_cast<uint32_t>(formatted) : room - 1;
}

int32_t OSA_TraceInit(const char* prefix, int32_t option1, int32_t option2) {
  if (option1 != 0 || option2 != 0) return -1;
  const StateLockGuard guard;
  return addTraceUser(prefix);
}

int32_t OSA_Trace(int32_t, const char* format, ...) {
  if (format == nullptr) return 0;
  char path[kTracePathSize];
  const char* prefix = nullptr;
  {
    const StateLockGuard guard;
    if (traceUsers == 0) {
      const int32_t rc = addTraceUser(kDefaultPrefix);
      if (rc != 0) return rc;
    }
    if (traceSwitch == 0 || !traceMutexReady) return 0;
    // Taken before the state lock is released, so that the last user's shutdown waits for
    // this entry before it destroys the mutex.
    const int32_t rc = OSA_MutexLock(&traceMutex);
    if (rc != 0) return rc;
    prefix = tracePrefix;
    std::memcpy(path, tracePath, sizeof path);
  }
  // The default path lies in a directory that every user may write to: a symbolic link
  // planted there must not redirect the entries, and a FIFO must not hold the open (and with
  // it the trace mutex) until a reader comes. Only a regular file takes the entry.
  const int fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      writeTimeLine(fd, prefix);
      va_list arguments;
      va_start(arguments, format);
      writeMessage(fd, format, &arguments);
      va_end(arguments);
    }
    close(fd);
  }
  return OSA_MutexUnlock(&traceMutex);
}

int32_t OSA_TraceShutdown() {
  const StateLockGuard guard;
  if (traceUsers == 0) return -1;
  traceSwitch = 0;
  tracePrefix = nullptr;
  if (--traceUsers > 0 || !traceMutexReady) return 0;
  // Waits for an entry still being written; no new one can start while the state lock is held.
  OSA_MutexLock(&traceMutex);
  OSA_MutexUnlock(&traceMutex);
  traceMutexReady = false;
  return OSA_MutexDestroy(&traceMutex);
}
