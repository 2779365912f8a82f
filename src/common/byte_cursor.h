// The bounded, forward-only cursor through which every subsystem reads outside bytes. Lengths
// are size_t; a read past the end fails and leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteCursor {
  const uint8_t* data;  // next unread byte
  size_t left;          // bytes that may still be read
};

// A cursor over length bytes at data.
inline ByteCursor Cursor_Make(const uint8_t* data, size_t length) {
  return ByteCursor{data, data ? length : 0};
}

// Reads the byte at offset ahead of the cursor without moving; false when it lies beyond.
inline bool Cursor_PeekAt(const ByteCursor* cursor, size_t offset, uint8_t* out) {
  if (offset >= cursor->left) return false;
  *out = cursor->data[offset];
  return true;
}

// Reads one byte and moves past it; false at the end.
inline bool Cursor_Take(ByteCursor* cursor, uint8_t* out) {
  if (cursor->left == 0) return false;
  *out = cursor->data[0];
  ++cursor->data;
  --cursor->left;
  return true;
}

// Moves past count bytes; false (cursor unchanged) when fewer remain.
inline bool Cursor_Skip(ByteCursor* cursor, size_t count) {
  if (count > cursor->left) return false;
  cursor->data += count;
  cursor->left -= count;
  return true;
}

// Offset of the cursor from start, a pointer that it moved forward from.
inline size_t Cursor_Offset(const ByteCursor* cursor, const uint8_t* start) {
  return static_cast<size_t>(cursor->data - start);
}
