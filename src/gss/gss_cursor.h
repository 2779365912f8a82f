// Big-endian numbers of the security layer's messages, read through the tree's bounds-checked
// forward-only cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_cursor.h"

// Reads a big-endian number of `size` bytes (at most 4); false, with the cursor left where it
// stopped, when fewer bytes remain.
inline bool gssTakeBigEndian(ByteCursor* cursor, size_t size, uint32_t* value) {
  uint32_t number = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = 0;
    if (!Cursor_Take(cursor, &byte)) return false;
    number = (number << 8) | byte;
  }
  *value = number;
  return true;
}
