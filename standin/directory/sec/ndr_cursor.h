// Little-endian reads for the PAC and its NDR-encoded logon information, on top of the tree's
// bounds-checked, forward-only byte cursor. Alignment is counted from the start of the stream,
// as NDR counts it; a read that does not fit fails and the caller gives up on the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_cursor.h"

// A cursor over one NDR stream and the start its alignment is counted from.
struct NdrCursor {
  ByteCursor bytes;
  const uint8_t* start;
};

// A cursor over length bytes at data.
inline NdrCursor Ndr_Make(const uint8_t* data, size_t length) {
  return NdrCursor{Cursor_Make(data, length), data};
}

// Moves to the next multiple of alignment from the start; false when that passes the end.
inline bool Ndr_Align(NdrCursor* cursor, size_t alignment) {
  size_t offset = Cursor_Offset(&cursor->bytes, cursor->start);
  size_t pad = (alignment - offset % alignment) % alignment;
  return Cursor_Skip(&cursor->bytes, pad);
}

// Reads count bytes into out (unaligned); false when fewer remain.
inline bool Ndr_Bytes(NdrCursor* cursor, void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  if (count > cursor->bytes.left) return false;
  for (size_t i = 0; i < count; ++i) Cursor_Take(&cursor->bytes, &dst[i]);
  return true;
}

// Reads one byte; false at the end.
inline bool Ndr_U8(NdrCursor* cursor, uint8_t* out) { return Cursor_Take(&cursor->bytes, out); }

// Reads an aligned little-endian u16; false when it does not fit.
inline bool Ndr_U16(NdrCursor* cursor, uint16_t* out) {
  uint8_t b[2];
  if (!Ndr_Align(cursor, 2) || !Ndr_Bytes(cursor, b, 2)) return false;
  *out = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

// Reads an aligned little-endian u32; false when it does not fit.
inline bool Ndr_U32(NdrCursor* cursor, uint32_t* out) {
  uint8_t b[4];
  if (!Ndr_Align(cursor, 4) || !Ndr_Bytes(cursor, b, 4)) return false;
  *out = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// Reads a little-endian u64 aligned to 8; false when it does not fit.
inline bool Ndr_U64(NdrCursor* cursor, uint64_t* out) {
  uint32_t low = 0, high = 0;
  if (!Ndr_Align(cursor, 8) || !Ndr_U32(cursor, &low) || !Ndr_U32(cursor, &high)) return false;
  *out = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

// Bytes left to read.
inline size_t Ndr_Left(const NdrCursor* cursor) { return cursor->bytes.left; }
