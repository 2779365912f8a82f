// Big-number arithmetic: unsigned multi-precision integers in 64-bit words, their byte
// conversions, comparison, shifts, subtraction, multiplication and the remainder of a
// normalised long division.
//
// Every number lives in a BigNum record that its caller owns; the operations keep no state of
// their own. Every block of words is cleared before it is freed or replaced. An output record
// (of Bn_Multiply, Bn_Mod and the Montgomery products) must differ from the inputs; that of
// Bn_ModExp may be one of them.
#pragma once

#include "toolkit/toolkit_internal.h"

// One unsigned integer. Empty: capacity 0, length 0, no block. A value is trimmed: the top
// word (index length - 1) is not 0, except for zero, which is length 1 with word 0 = 0.
// Words at and above length are scratch.
struct BigNum {
  int32_t capacity;  // words in the block
  int32_t length;    // words in use
  uint64_t* words;   // word 0 is the least significant
};
static_assert(sizeof(BigNum) == 16 && offsetof(BigNum, length) == 4 &&
              offsetof(BigNum, words) == 8);

// Big-number codes (0 is success). 257, 258, 259, 262, 266 and 267 belong to the range and
// are never produced.
inline constexpr int BN_OK = 0;
inline constexpr int BN_CANCELLED = 1;              // the caller's CancelCheck asked to stop
inline constexpr int BN_ERR_NO_MEMORY = 256;        // an allocation failed
inline constexpr int BN_ERR_NOT_TRIMMED = 260;      // not trimmed or no block; window table there
inline constexpr int BN_ERR_ROOM = 261;             // output room below the byte count
inline constexpr int BN_ERR_ZERO_DIVISOR = 263;     // zero divisor, or even (zero) modulus
inline constexpr int BN_ERR_NOT_BELOW = 264;        // the number is not below the modulus
inline constexpr int BN_ERR_NEGATIVE = 265;         // the subtrahend is the greater
inline constexpr int BN_ERR_FIXED_LENGTH = 268;     // fixed-length output does not fit
inline constexpr int BN_CODE_FIRST = 256;
inline constexpr int BN_CODE_LAST = 268;

// ---------------------------------------------------------------------------------------------
// Capacity
// ---------------------------------------------------------------------------------------------

// Makes the number empty (no block).
void Bn_Init(BigNum* x);
// Clears the capacity words, frees the block and makes the number empty.
void Bn_Free(BigNum* x);
// Capacity at least n; a new block drops the value (length 0). 0 or 256 (number emptied).
int Bn_Reserve(int32_t n, BigNum* x);
// Capacity at least n with the value kept. 0 or 256 (number emptied).
int Bn_Grow(int32_t n, BigNum* x);
// destination = source. 0 or 256.
int Bn_Copy(const BigNum* source, BigNum* destination);

// ---------------------------------------------------------------------------------------------
// Byte conversions
// ---------------------------------------------------------------------------------------------

// x = the value of the big-endian byte string (zero for an empty string). 0 or 256.
int Bn_FromBytes(const uint8_t* bytes, uint32_t length, BigNum* x);
// Writes the minimal big-endian bytes of x (00 for zero); *outLength gets the count, also
// with 261. 0, 260 (not trimmed) or 261 (room too small, nothing written).
int Bn_ToBytes(const BigNum* x, uint32_t room, uint32_t* outLength, uint8_t* out);
// Writes exactly n big-endian bytes of x, zero bytes in front. 0, 268, or a Bn_ToBytes code.
int Bn_ToBytesFixed(const BigNum* x, uint32_t n, uint32_t room, uint32_t* outLength,
                    uint8_t* out);

// ---------------------------------------------------------------------------------------------
// Comparison and size
// ---------------------------------------------------------------------------------------------

// 1 when a > b, 0 when equal, -1 when a < b (trimmed values).
int Bn_Compare(const BigNum* a, const BigNum* b);
// Significant bits of x: 0 for an empty number, 1 for zero.
int32_t Bn_BitLength(const BigNum* x);
// *out = leading zero bits of the top word (64 when it is 0); returns 0.
int Bn_LeadingZeroBits(const BigNum* x, int32_t* out);
// length = 1 + index of the highest non-zero word at or below index i, at least 1; returns 0.
int Bn_Trim(int32_t i, BigNum* x);

// ---------------------------------------------------------------------------------------------
// Shifts
// ---------------------------------------------------------------------------------------------

// x = x * 2^(64n). 0 or 256.
int Bn_ShiftLeftWords(int32_t n, BigNum* x);
// x = floor(x / 2^(64n)); returns 0.
int Bn_ShiftRightWords(int32_t n, BigNum* x);
// x = x * 2^n. 0 or 256.
int Bn_ShiftLeftBits(int32_t n, BigNum* x);
// x = floor(x / 2^n); returns 0.
int Bn_ShiftRightBits(int32_t n, BigNum* x);
// x = x * 2^64 + w. 0 or 256.
int Bn_PushLowWord(uint64_t w, BigNum* x);

// ---------------------------------------------------------------------------------------------
// Subtraction and multiplication
// ---------------------------------------------------------------------------------------------

// b = b - a. 0, or 265 when a > b (b may then hold a partial difference).
int Bn_SubInPlace(const BigNum* a, BigNum* b);
// Adds w times the count source words from sourceIndex to the destination words from
// destinationIndex, the carry travelling upward within the destination's block.
void Bn_MulAddWord(uint64_t w, const BigNum* source, int32_t sourceIndex, int32_t count,
                   BigNum* destination, int32_t destinationIndex);
// Adds the square of every word x_i at word position 2i of the destination; the length of
// the destination is not changed.
void Bn_AddSquaresDiagonal(const BigNum* x, BigNum* destination);
// r = a * b. 0 or 256.
int Bn_Multiply(const BigNum* a, const BigNum* b, BigNum* r);

// ---------------------------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------------------------

// One 32-bit quotient digit of (hi * 2^32 + lo / 2^32) / d, d with its top bit set, hi < d.
void Bn_DivStep(uint64_t d, uint64_t hi, uint64_t lo, uint64_t* q, uint64_t* rem);
// Quotient word of (hi * 2^64 + lo) / d, d with its top bit set; 2^64 - 1 when hi >= d.
void Bn_Div128By64(uint64_t d, uint64_t hi, uint64_t lo, uint64_t* q, uint64_t* rem);
// Estimated next quotient word q of r / m (normalised m) and product = q * m. 0 or 256.
int Bn_EstimateQuotientWord(const BigNum* r, const BigNum* m, BigNum* q, BigNum* product);
// r = x mod m; x and m keep their values on every path. 0, 263 (zero divisor) or 256. The dividend
// and the divisor are normalised in temporaries (the divisor's top bit set), so that a failure
// part-way never leaves the caller's divisor shifted.
int Bn_Mod(const BigNum* x, const BigNum* m, BigNum* r);
