// Byte primitives of the toolkit: fill, clear, copy, move, compare.
#include <cstring>

#include "toolkit/toolkit.h"

// Fills length bytes with value; length 0 touches nothing.
void Mem_Set(void* destination, uint8_t value, uint32_t length) {
  if (length != 0) std::memset(destination, value, length);
}

// Clears length bytes to zero with a clear the compiler cannot remove; length 0 touches nothing.
void Mem_Clear(void* destination, uint32_t length) {
  if (length != 0) explicit_bzero(destination, length);
}

// Copies length bytes (no overlap); length 0 does nothing.
void Mem_Copy(void* destination, const void* source, uint32_t length) {
  if (length != 0) std::memcpy(destination, source, length);
}

// Moves length bytes, the areas may overlap; length 0 does nothing.
void Mem_Move(void* destination, const void* source, uint32_t length) {
  if (length != 0) std::memmove(destination, source, length);
}

// Byte comparison with the sign of the first difference; length 0 gives 0.
int Mem_Compare(const void* a, const void* b, uint32_t length) {
  if (length == 0) return 0;
  int r = std::memcmp(a, b, length);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// 1 when both Items have equal lengths and equal bytes, else 0.
int Item_Equal(const Item* a, const Item* b) {
  if (a->length != b->length) return 0;
  return Mem_Compare(a->data, b->data, a->length) == 0 ? 1 : 0;
}
