// NUL-terminated strings of 16-bit units: size in bytes and length in units.
#include "osa/osa_sync.h"

uint32_t OSA_WideStringSize(const char16_t* text) {
  if (text == nullptr) return 0;
  uint32_t units = 0;
  while (text[units] != 0) units += 1;
  return (units + 1u) * 2u;
}

uint32_t OSA_WideStringLength(const char16_t* text) {
  if (text == nullptr) return 0;
  return (OSA_WideStringSize(text) - 2u) / 2u;
}
