// SHA-1 (FIPS 180-1): the toolkit's digest method, its buffering layer and its compression.
#pragma once

#include "toolkit/inst.h"

// The method context of one digest computation.
struct Sha1Context {
  uint32_t h[5];       // chaining values H0..H4
  uint32_t countHigh;  // upper 32 bits of the bytes fed since the last initialisation
  uint32_t countLow;   // lower 32 bits; modulo 64 the bytes waiting in the block buffer
  uint8_t block[64];   // input bytes not yet compressed
};
static_assert(sizeof(Sha1Context) == 92 && offsetof(Sha1Context, countHigh) == 20 &&
              offsetof(Sha1Context, countLow) == 24 && offsetof(Sha1Context, block) == 28);

inline constexpr uint32_t SHA1_BLOCK_LENGTH = 64;

// A compression function of the buffering layer: one 64-byte block into the context.
using MdCompressFn = void (*)(Sha1Context* context, const uint8_t* block);

extern const MethodOps Sha1MethodOps;

// Chaining values to the initial values of FIPS 180-1, counts to 0; the block buffer is not
// touched.
void Sha1_Init(Sha1Context* context);
// Feeds length bytes of data.
void Sha1_Update(Sha1Context* context, const uint8_t* data, uint32_t length);
// Pads, writes the 20-byte digest to out and re-initialises the context.
void Sha1_Final(Sha1Context* context, uint8_t* out);
// One SHA-1 compression of a 64-byte block into the chaining values; the schedule is cleared before
// returning.
void Sha1_Compress(Sha1Context* context, const uint8_t* block);
// Fills W16..W79 of a schedule whose W0..W15 are set, written out word by word. It stays scalar:
// vectorised, each group of words waits on the group before it (W(t) needs W(t-3)), and wide loads
// of words just stored stall.
void Sha1_ExpandSchedule(uint32_t* w);
// Buffers input and compresses every complete block with compress; whole blocks of the caller's
// input are compressed where they lie.
void Md_Update(Sha1Context* context, const uint8_t* data, uint32_t length, MdCompressFn compress);
// Pads the message, writes the 20-byte digest to out and re-initialises the context.
void Md_Final(Sha1Context* context, uint8_t* out, MdCompressFn compress);
// Each of count words becomes four bytes, most significant first.
void PutBigEndian32(uint8_t* destination, const uint32_t* source, uint32_t count);
// Each group of four bytes becomes one of count words, first byte most significant. Groups of four
// words are converted and stored whole, so that a reader of whole groups (the SHA-1 schedule) gets
// them straight from the store.
void GetBigEndian32(uint32_t* destination, uint32_t count, const uint8_t* source);

// Method slots: context size (92), init, update, final (10 when room < 20), digest length.
int Sha1Method_ContextSize(uint32_t* size, const void* typeData);
int Sha1Method_Init(void* ctx, const void* typeData, const CancelCheck* cancel);
int Sha1Method_Update(void* ctx, const uint8_t* data, uint32_t length, const CancelCheck* cancel);
int Sha1Method_Final(void* ctx, uint8_t* out, uint32_t* outLength, uint32_t room,
                     const CancelCheck* cancel);
int Sha1Method_DigestLength(void* ctx, uint32_t* length);
// Runs Sha1_Init on a method context.
void Sha1Method_InitContext(void* ctx);
