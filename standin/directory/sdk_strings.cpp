// UTF-16 string functions of the directory SDK.
#include <cstdlib>
#include <cstring>

#include "directory/dir_store.h"

// Compares two UTF-16 strings unit by unit (null as empty); returns 0 when equal.
int32_t DSunicmp(const char16_t* a, const char16_t* b) {
  const char16_t empty = 0;
  if (a == nullptr) a = &empty;
  if (b == nullptr) b = &empty;
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

// Compares two UTF-16 strings ignoring letter case (null as empty); returns 0 when equal.
int32_t DSuniicmp(const char16_t* a, const char16_t* b) {
  const char16_t empty = 0;
  if (a == nullptr) a = &empty;
  if (b == nullptr) b = &empty;
  for (;; ++a, ++b) {
    const char16_t x = kovodir::foldUnit(*a);
    const char16_t y = kovodir::foldUnit(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Returns the number of units before the terminator (0 for null).
uint32_t DSunilen(const char16_t* text) {
  if (text == nullptr) return 0;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Converts up to units UTF-16 units (stopping at a NUL) into a new UTF-8 string; returns 0,
// -641, -642 or -150.
int32_t vem_ucs2_to_utf8(uint32_t units, const char16_t* text, char** utf8) {
  if (utf8 == nullptr) return KOVODIR_ERR_BAD_ARGUMENT;
  *utf8 = nullptr;
  if (text == nullptr && units != 0) return KOVODIR_ERR_BAD_ARGUMENT;
  uint32_t n = 0;
  while (n < units && text[n] != 0) ++n;
  std::string out;
  if (!kovodir::utf16ToUtf8(std::u16string_view(text, n), &out)) return KOVODIR_ERR_BAD_TEXT;
  auto* copy = static_cast<char*>(vem_alloc(out.size() + 1));
  if (copy == nullptr) return KOVODIR_ERR_NO_MEMORY;
  std::memcpy(copy, out.c_str(), out.size() + 1);
  *utf8 = copy;
  return 0;
}
