// The SHA-1 compression function: the full message schedule, then 80 rounds written out.
#include "toolkit/sha1.h"

namespace {

// Rotates x left by n bits (0 < n < 32).
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round functions of rounds 0-19, 20-39 / 60-79, and 40-59.
constexpr uint32_t Ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
constexpr uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
constexpr uint32_t Maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

constexpr uint32_t kK0 = 0x5A827999u;
constexpr uint32_t kK1 = 0x6ED9EBA1u;
constexpr uint32_t kK2 = 0x8F1BBCDCu;
constexpr uint32_t kK3 = 0xCA62C1D6u;

}  // namespace

// Keeps the compiler from vectorising a function (GCC; clang leaves the code below alone).
#if defined(__clang__)
#define SHA1_SCALAR
#else
#define SHA1_SCALAR __attribute__((optimize("no-tree-vectorize")))
#endif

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

// One schedule word.
#define SHA1_W(t) w[t] = Rotl(w[(t) - 3] ^ w[(t) - 8] ^ w[(t) - 14] ^ w[(t) - 16], 1)
// Four schedule words.
#define SHA1_W4(t) SHA1_W(t); SHA1_W((t) + 1); SHA1_W((t) + 2); SHA1_W((t) + 3)

SHA1_SCALAR void Sha1_ExpandSchedule(uint32_t* w) {
  SHA1_W4(16); SHA1_W4(20); SHA1_W4(24); SHA1_W4(28);
  SHA1_W4(32); SHA1_W4(36); SHA1_W4(40); SHA1_W4(44);
  SHA1_W4(48); SHA1_W4(52); SHA1_W4(56); SHA1_W4(60);
  SHA1_W4(64); SHA1_W4(68); SHA1_W4(72); SHA1_W4(76);
}

#undef SHA1_W4
#undef SHA1_W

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
#undef SHA1_SCALAR
