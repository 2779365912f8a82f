// Montgomery arithmetic and modular exponentiation: g^e mod n for an odd modulus n, by a
// left-to-right fixed-window method whose table of powers is filled on demand.
//
// For a modulus of L words, R = 2^(64L); the Montgomery form of x is x * R mod n, and the
// Montgomery factor n' = -n^(-1) mod 2^64 comes from the lowest word of n alone. Nothing lives
// beyond one call: the window table and every temporary are cleared and freed before
// Bn_ModExp returns. Codes are those of the big-number arithmetic (toolkit/bn.h).
//
// The exponentiation runs in variable time: its squarings, multiplications, table fills and
// memory accesses follow the bits of the exponent. It is meant for public exponents only
// (RSA verification and encryption), never for a private key.
#pragma once

#include "toolkit/bn.h"

// n' = -n^(-1) mod 2^64. 0, or 263 for an even (or zero) modulus.
int Bn_MontgomeryFactor(const BigNum* n, uint64_t* nPrime);
// t = x * y * R^(-1) mod n, for x and y below n. 0 or 256.
int Bn_MontMultiply(const BigNum* x, const BigNum* y, const BigNum* n, uint64_t nPrime,
                    BigNum* t);
// t = x * x * R^(-1) mod n, for x below n. 0 or 256. Each cross product x_i * x_j (i < j) is formed
// once, the sum is doubled with a one-bit shift, the squares of the words are added on the
// diagonal, and then t is reduced.
int Bn_MontSquare(const BigNum* x, const BigNum* n, uint64_t nPrime, BigNum* t);
// t = x * R^(-1) mod n: x out of Montgomery form. 0 or 256.
int Bn_MontReduce(const BigNum* x, const BigNum* n, uint64_t nPrime, BigNum* t);
// out = x * R mod n. 0, 264 (x not below n) or 256.
int Bn_ToMontgomery(const BigNum* x, const BigNum* n, BigNum* out);

// The highest power of two not above x; 0 for 0.
uint64_t Bn_FloorPowerOfTwo(uint64_t x);
// The count bits of word that end at bit top, as a number.
uint64_t Bn_GetBitField(uint64_t word, uint32_t top, uint32_t count);
// Value of the next window of at most w bits of e, from *bitIndex down; moves the index.
uint64_t Bn_NextWindow(const BigNum* e, int32_t* bitIndex, int32_t w);
// Window width (1 to 4) for an exponent of the given bit length.
int32_t Bn_WindowWidth(int32_t bits);
// Allocates the window table of width w and makes entries 0, 1 and the powers of two.
// 0, 260 (a table is already there), 256, 264 or 1 (cancelled).
int Bn_WindowTableInit(int32_t w, const BigNum* n, uint64_t nPrime, const BigNum* g,
                       int32_t** flags, BigNum** entries, const CancelCheck* cancel);
// Builds entry v (flag v 0) from present entries; entries built on the way stay. 0 or 256. v is
// split into a sum: powers of two are peeled off the top (their partial sums kept as entries) until
// the rest is the sum of two present entries.
int Bn_WindowFill(const BigNum* n, uint64_t nPrime, uint64_t v, int32_t* flags,
                  BigNum* entries);
// Clears and frees the table of width w and sets both pointers to NULL.
void Bn_FreeWindowTable(int32_t w, int32_t** flags, BigNum** entries);
// r = g^e mod n, g below n, n odd; polls cancel between window steps. r may be one of the
// inputs. Variable time: public exponents only. 0, 1 (cancelled), 256, 260 (an operand without a block), 263 (even modulus) or 264 (g not
// below n).
int Bn_ModExp(const BigNum* g, const BigNum* e, const BigNum* n, BigNum* r,
              const CancelCheck* cancel);
