// The SHA-1 compression function: the full message schedule, then 80 rounds written out.
#include <cstring>

#include "toolkit/sha1.h"

namespace {

// Rotates x left by n bits (0 < n < 32).
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round functions of rounds 0-19, 20-39 / 60-79, and 40-59.
constexpr uint32_t Ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
constexpr uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
constexpr uint32_t Maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// Four schedule words in one vector register.
typedef uint32_t Word4 __attribute__((vector_size(16)));

// Four words loaded from w.
inline Word4 Load4(const uint32_t* w) {
  Word4 v;
  std::memcpy(&v, w, sizeof(v));
  return v;
}

// Rotates each of four words left by n bits (0 < n < 32).
inline Word4 Rotl4(Word4 x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kK0 = 0x5A827999u;
constexpr uint32_t kK1 = 0x6ED9EBA1u;
constexpr uint32_t kK2 = 0x8F1BBCDCu;
constexpr uint32_t kK3 = 0xCA62C1D6u;

}  // namespace

// One round with the variables renamed instead of moved: e receives the new a, b its
// rotation by 30.
#define SHA1_ROUND(a, b, c, d, e, f, k, t)              \
  do {                                                  \
    (e) += Rotl((a), 5) + f((b), (c), (d)) + (k) + w[t]; \
    (b) = Rotl((b), 30);                                \
  } while (0)

// Five rounds, after which the variables stand in their original places again.
#define SHA1_FIVE(f, k, t)                     \
  SHA1_ROUND(a, b, c, d, e, f, k, (t) + 0);    \
  SHA1_ROUND(e, a, b, c, d, f, k, (t) + 1);    \
  SHA1_ROUND(d, e, a, b, c, f, k, (t) + 2);    \
  SHA1_ROUND(c, d, e, a, b, f, k, (t) + 3);    \
  SHA1_ROUND(b, c, d, e, a, f, k, (t) + 4)

// Fills W16..W79 of a schedule whose W0..W15 are set, four words at a time in vector
// registers. Word t+3 of each group depends on word t of the same group: it is computed
// without that term and then corrected with ROTL1(W(t)), since rotation distributes over XOR.
void Sha1_ExpandSchedule(uint32_t* w) {
  const Word4 zero = {0, 0, 0, 0};
  Word4 v0 = Load4(w), v1 = Load4(w + 4), v2 = Load4(w + 8), v3 = Load4(w + 12);
  for (int t = 16; t < 80; t += 4) {
    // Lanes i = 0..3: W(t+i-16) ^ W(t+i-14) ^ W(t+i-8) ^ W(t+i-3), W(t) taken as 0.
    Word4 x = v0 ^ __builtin_shufflevector(v0, v1, 2, 3, 4, 5) ^ v2 ^
              __builtin_shufflevector(v3, zero, 1, 2, 3, 4);
    Word4 r = Rotl4(x, 1);
    r ^= Rotl4(__builtin_shufflevector(zero, r, 0, 0, 0, 4), 1);
    std::memcpy(w + t, &r, sizeof(r));
    v0 = v1;
    v1 = v2;
    v2 = v3;
    v3 = r;
  }
}

// One SHA-1 compression of a 64-byte block into the chaining values; the schedule is cleared
// before returning.
void Sha1_Compress(Sha1Context* context, const uint8_t* block) {
  uint32_t w[80];
  GetBigEndian32(w, 16, block);
  Sha1_ExpandSchedule(w);
  uint32_t a = context->h[0], b = context->h[1], c = context->h[2], d = context->h[3],
           e = context->h[4];
  SHA1_FIVE(Ch, kK0, 0);
  SHA1_FIVE(Ch, kK0, 5);
  SHA1_FIVE(Ch, kK0, 10);
  SHA1_FIVE(Ch, kK0, 15);
  SHA1_FIVE(Parity, kK1, 20);
  SHA1_FIVE(Parity, kK1, 25);
  SHA1_FIVE(Parity, kK1, 30);
  SHA1_FIVE(Parity, kK1, 35);
  SHA1_FIVE(Maj, kK2, 40);
  SHA1_FIVE(Maj, kK2, 45);
  SHA1_FIVE(Maj, kK2, 50);
  SHA1_FIVE(Maj, kK2, 55);
  SHA1_FIVE(Parity, kK3, 60);
  SHA1_FIVE(Parity, kK3, 65);
  SHA1_FIVE(Parity, kK3, 70);
  SHA1_FIVE(Parity, kK3, 75);
  context->h[0] += a;
  context->h[1] += b;
  context->h[2] += c;
  context->h[3] += d;
  context->h[4] += e;
  Mem_Clear(w, sizeof(w));
}

#undef SHA1_FIVE
#undef SHA1_ROUND
