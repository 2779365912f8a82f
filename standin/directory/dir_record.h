// The stand-in directory's record of calls: lines kept in one ring of bytes with a ring of
// their places, so that recording a line neither allocates nor touches the lines it forgets.
// The oldest lines go first, beyond kMaxRecorded lines or the ring's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#ifndef KOVODIR_INTERNAL
#define KOVODIR_INTERNAL __attribute__((visibility("default")))
#endif

namespace kovodir {

// How many lines the record keeps at most.
inline constexpr size_t kMaxRecorded = 16384;
// How many bytes of lines (with their terminators) the record keeps at most.
inline constexpr size_t kRecordBytes = 2u << 20;

// Where one line lies in the ring of bytes.
struct RecordedLine {
  uint32_t offset;
  uint32_t length;  // without the terminator
};

// The lines of the record, in the order they were recorded.
struct LineRecord {
  std::vector<char> bytes;           // the ring of bytes, allocated by the first line
  std::vector<RecordedLine> lines;   // kMaxRecorded places, allocated with the bytes
  size_t oldest = 0;                 // index in lines of the oldest line kept
  size_t count = 0;                  // lines kept
  size_t write = 0;                  // offset in bytes where the next line goes
};

// Appends a line, forgetting the oldest lines in the way.
KOVODIR_INTERNAL void recordLine(LineRecord* record, std::string_view line);

// Returns the number of lines kept.
KOVODIR_INTERNAL size_t recordedCount(const LineRecord& record);

// Returns the terminated text of line index (0: the oldest kept), or null past the end; it
// stays valid until the line is forgotten.
KOVODIR_INTERNAL const char* recordedLine(const LineRecord& record, size_t index);

// Forgets every line (the memory is kept for the next ones).
KOVODIR_INTERNAL void clearRecord(LineRecord* record);

}  // namespace kovodir
