// Byte primitives of the toolkit: fill, clear, copy, move, compare.
#include <cstring>

#include "toolkit/toolkit.h"

// A zero length skips the library call here and in the clear, copy and move below, so an empty
// block may come with a null pointer.
void Mem_Set(void* destination, uint8_t value, uint32_t length) {
  if (length != 0) std::memset(destination, value, length);
}

void Mem_Clear(void* destination, uint32_t length) {
  // explicit_bzero is used because a plain memset just before a free may be dropped as a dead
  // store.
  if (length != 0) explicit_bzero(destination, length);
}

void Mem_Copy(void* destination, const void* source, uint32_t length) {
  if (length != 0) std::memcpy(destination, source, length);
}

void Mem_Move(void* destination, const void* source, uint32_t length) {
  if (length != 0) std::memmove(destination, source, length);
}

int Mem_Compare(const void* a, const void* b, uint32_t length) {
  if (length == 0) return 0;
  int r = std::memcmp(a, b, length);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int Item_Equal(const Item* a, const Item* b) {
  // Lengths are compared first, so the byte compare never runs past the shorter item.
  if (a->length != b->length) return 0;
  return Mem_Compare(a->data, b->data, a->length) == 0 ? 1 : 0;
}
