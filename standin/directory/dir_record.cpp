// The ring of recorded lines (see dir_record.h).
#include "directory/dir_record.h"

#include <algorithm>
#include <cstring>

namespace kovodir {

namespace {

// Forgets the oldest line.
void dropOldest(LineRecord* record) {
  record->oldest = (record->oldest + 1) % record->lines.size();
  --record->count;
}

// Returns the oldest line's place.
const RecordedLine& oldestLine(const LineRecord& record) { return record.lines[record.oldest]; }

}  // namespace

// Lines are written one after the other and wrap to the start of the bytes when the next one
// does not fit before the end. The lines still kept then lie ahead of the write offset, oldest
// first, so forgetting the oldest until the new line's bytes are free is enough.
void recordLine(LineRecord* record, std::string_view line) {
  const size_t need = line.size() + 1;
  if (record->bytes.size() < need) {
    // The first line, or one longer than the ring: (re)allocate and start empty.
    record->bytes.assign(std::max(kRecordBytes, need), '\0');
    record->lines.assign(kMaxRecorded, RecordedLine{0, 0});
    record->oldest = record->count = record->write = 0;
  }
  if (record->write + need > record->bytes.size()) {
    // Wrap: lines left beyond the write offset from the pass before go first, being the oldest.
    while (record->count > 0 && oldestLine(*record).offset >= record->write) dropOldest(record);
    record->write = 0;
  }
  while (record->count > 0) {
    const RecordedLine& o = oldestLine(*record);
    const bool overlaps = o.offset < record->write + need &&
                          record->write < static_cast<size_t>(o.offset) + o.length + 1;
    if (!overlaps && record->count < record->lines.size()) break;
    dropOldest(record);
  }
  std::memcpy(record->bytes.data() + record->write, line.data(), line.size());
  record->bytes[record->write + line.size()] = '\0';
  record->lines[(record->oldest + record->count) % record->lines.size()] =
      RecordedLine{static_cast<uint32_t>(record->write), static_cast<uint32_t>(line.size())};
  ++record->count;
  record->write += need;
}

size_t recordedCount(const LineRecord& record) { return record.count; }

// Returns the text of a kept line, or null.
const char* recordedLine(const LineRecord& record, size_t index) {
  if (index >= record.count) return nullptr;
  return record.bytes.data() + record.lines[(record.oldest + index) % record.lines.size()].offset;
}

// Forgets every line.
void clearRecord(LineRecord* record) { record->oldest = record->count = record->write = 0; }

}  // namespace kovodir
