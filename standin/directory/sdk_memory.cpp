// Memory functions of the directory SDK. Blocks come from the process heap, so a block from
// vem_alloc may also be released with free, and free may release the SDK's string copies.
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "directory/dir_store.h"

// Returns a block of size bytes, or null.
void* vem_alloc(uint64_t size) {
  if (kovodir::allocationFails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// Returns a zero-filled block of count * size bytes, or null (also when the product overflows).
void* vem_calloc(uint64_t count, uint64_t size) {
  if (size != 0 && count > UINT64_MAX / size) return nullptr;
  if (kovodir::allocationFails()) return nullptr;
  return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

// Resizes a block (null: a new one); returns it, or null with the old block kept.
void* vem_realloc(void* block, uint64_t size) {
  if (kovodir::allocationFails()) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

// Releases a block; null is accepted.
void vem_free(void* block) { std::free(block); }

// Releases the string in *text and clears the pointer.
void vem_free_string(char** text) {
  if (text == nullptr) return;
  std::free(*text);
  *text = nullptr;
}

// Clears length bytes.
void RtlZeroMemory(void* block, uint64_t length) {
  if (block != nullptr && length != 0) std::memset(block, 0, length);
}

// Clears length bytes with a clear the compiler never removes.
void RtlSecureZeroMemory(void* block, uint64_t length) {
  if (block != nullptr && length != 0) explicit_bzero(block, length);
}
