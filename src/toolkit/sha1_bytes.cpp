// Converters between 32-bit words and big-endian bytes.
#include <cstring>

#include "toolkit/sha1.h"

namespace {

// Four words in one vector register.
typedef uint32_t Word4 __attribute__((vector_size(16)));

// Swaps the bytes of each of four words.
inline Word4 Bswap4(Word4 x) {
  x = (x << 16) | (x >> 16);
  return ((x & 0x00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FFu);
}

}  // namespace

void PutBigEndian32(uint8_t* destination, const uint32_t* source, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t be = __builtin_bswap32(source[i]);
    std::memcpy(destination + 4 * i, &be, 4);
  }
}

void GetBigEndian32(uint32_t* destination, uint32_t count, const uint8_t* source) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Word4 v;
    std::memcpy(&v, source + 4 * i, sizeof(v));
    v = Bswap4(v);
    std::memcpy(destination + i, &v, sizeof(v));
  }
  for (; i < count; i++) {
    uint32_t word;
    std::memcpy(&word, source + 4 * i, 4);
    destination[i] = __builtin_bswap32(word);
  }
}
