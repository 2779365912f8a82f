// Word kernels of the big-number arithmetic: the inner loops that the multiplication, the
// division and the Montgomery operations share, on raw word arrays. Inline, so that the
// Montgomery loops compile into one tight body.
//
// The multiply-add row has two forms with the same result: a portable loop over 128-bit
// products, and on x86-64 processors with BMI2 and ADX a loop that keeps two carry chains
// (mulx, adcx, adox). The second is taken when the processor has both extensions.
#pragma once

#include <cstdint>

using BnDoubleWord = unsigned __int128;

// True when the processor has BMI2 and ADX (found once, when the toolkit is loaded).
extern const bool BnWords_HaveAdx;

// d[0..count) += w * s[0..count) + carry (added at d[0]); returns the carry word out of
// d[count - 1]. The portable form.
static inline uint64_t BnWords_MulAddPortable(uint64_t* d, const uint64_t* s, int32_t count,
                                              uint64_t w, uint64_t carry) {
#pragma GCC unroll 8
  for (int32_t k = 0; k < count; k++) {
    BnDoubleWord p = (BnDoubleWord)w * s[k] + d[k] + carry;
    d[k] = (uint64_t)p;
    carry = (uint64_t)(p >> 64);
  }
  return carry;
}

#if defined(__x86_64__)
// d[0..count) += w * s[0..count); returns the carry word. Needs BMI2 and ADX: the products'
// low words meet d on the CF chain (adcx) and the high words of the products before them on
// the OF chain (adox), four words per pass; the last count mod 4 words take the portable loop.
static inline uint64_t BnWords_MulAddAdx(uint64_t* d, const uint64_t* s, int32_t count,
                                         uint64_t w) {
  uint64_t passes = (uint64_t)(count / 4);
  uint64_t high = 0;
  if (passes != 0) {
    uint64_t low, other;
    __asm__ volatile(
        "xorl %k[low], %k[low]\n\t"  // clears CF and OF
        "1:\n\t"
        "mulx (%[s]), %[low], %[other]\n\t"
        "adcx (%[d]), %[low]\n\t"
        "adox %[high], %[low]\n\t"
        "movq %[low], (%[d])\n\t"
        "mulx 8(%[s]), %[low], %[high]\n\t"
        "adcx 8(%[d]), %[low]\n\t"
        "adox %[other], %[low]\n\t"
        "movq %[low], 8(%[d])\n\t"
        "mulx 16(%[s]), %[low], %[other]\n\t"
        "adcx 16(%[d]), %[low]\n\t"
        "adox %[high], %[low]\n\t"
        "movq %[low], 16(%[d])\n\t"
        "mulx 24(%[s]), %[low], %[high]\n\t"
        "adcx 24(%[d]), %[low]\n\t"
        "adox %[other], %[low]\n\t"
        "movq %[low], 24(%[d])\n\t"
        "leaq 32(%[s]), %[s]\n\t"  // lea and jrcxz leave both chains alone
        "leaq 32(%[d]), %[d]\n\t"
        "leaq -1(%[passes]), %[passes]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "movl $0, %k[low]\n\t"  // both carries into the last high word
        "adcx %[low], %[high]\n\t"
        "adox %[low], %[high]\n\t"
        : [high] "+&r"(high), [low] "=&r"(low), [other] "=&r"(other), [s] "+&r"(s),
          [d] "+&r"(d), [passes] "+&c"(passes)
        : "d"(w)
        : "cc", "memory");
  }
  return BnWords_MulAddPortable(d, s, count % 4, w, high);
}
#endif

// d[0..count) += w * s[0..count); returns the carry word out of d[count - 1].
static inline uint64_t BnWords_MulAdd(uint64_t* d, const uint64_t* s, int32_t count,
                                      uint64_t w) {
#if defined(__x86_64__)
  if (count >= 4 && BnWords_HaveAdx) return BnWords_MulAddAdx(d, s, count, w);
#endif
  return BnWords_MulAddPortable(d, s, count, w, 0);
}

// Adds carry at d[0] and on upward while the additions wrap, never past d[limit - 1].
static inline void BnWords_AddCarry(uint64_t* d, uint64_t carry, int32_t limit) {
  for (int32_t k = 0; carry != 0 && k < limit; k++) {
    uint64_t sum = d[k] + carry;
    carry = sum < carry ? 1 : 0;
    d[k] = sum;
  }
}

// One Montgomery row: t[0..L) += xi * y[0..ly) + mu * n[0..L), with mu = n' * (t[0] + xi *
// y[0]) so that t[0] becomes 0. The carries go into t[L] and upward within limit words from
// t[L]. 1 <= ly <= L.
static inline void BnWords_MontRow(uint64_t* t, uint64_t xi, const uint64_t* y, int32_t ly,
                                   const uint64_t* n, int32_t L, uint64_t nPrime,
                                   int32_t limit) {
  uint64_t carry = BnWords_MulAdd(t, y, ly, xi);
  BnWords_AddCarry(t + ly, carry, L - ly + limit);
  uint64_t mu = nPrime * t[0];
  carry = BnWords_MulAdd(t, n, L, mu);
  BnWords_AddCarry(t + L, carry, limit);
}
