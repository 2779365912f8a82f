// Big numbers: the block of words behind a number (init, free, reserve, grow, copy).
#include "toolkit/bn.h"

namespace {

// Largest word count whose byte size fits the allocator's 32-bit size.
constexpr int32_t kMaxWords = INT32_MAX / 8;

// Clears a number's whole block, frees it and makes the number empty.
void ReleaseBlock(BigNum* x) {
  if (x->words != nullptr) {
    Mem_Clear(x->words, (uint32_t)x->capacity * 8u);
    Mem_Free(x->words);
  }
  x->words = nullptr;
  x->capacity = 0;
  x->length = 0;
}

// A new block of n words; when keep is set the words in use move over. 0 or 256.
int ReplaceBlock(int32_t n, BigNum* x, bool keep) {
  if (x->capacity >= n) return BN_OK;
  uint64_t* block = n <= kMaxWords ? static_cast<uint64_t*>(Mem_Alloc((uint32_t)n * 8u))
                                   : nullptr;
  if (block == nullptr) {
    ReleaseBlock(x);
    return BN_ERR_NO_MEMORY;
  }
  int32_t length = 0;
  if (keep && x->words != nullptr) {
    length = x->length < x->capacity ? x->length : x->capacity;
    Mem_Copy(block, x->words, (uint32_t)length * 8u);
  }
  ReleaseBlock(x);
  x->words = block;
  x->capacity = n;
  x->length = length;
  return BN_OK;
}

}  // namespace

void Bn_Init(BigNum* x) {
  x->capacity = 0;
  x->length = 0;
  x->words = nullptr;
}

void Bn_Free(BigNum* x) { ReleaseBlock(x); }

int Bn_Reserve(int32_t n, BigNum* x) { return ReplaceBlock(n, x, false); }

int Bn_Grow(int32_t n, BigNum* x) { return ReplaceBlock(n, x, true); }

int Bn_Copy(const BigNum* source, BigNum* destination) {
  if (source == destination) return BN_OK;
  if (destination->capacity < source->length) {
    int rc = Bn_Reserve(source->length, destination);
    if (rc != BN_OK) return rc;
  }
  Mem_Copy(destination->words, source->words, (uint32_t)source->length * 8u);
  destination->length = source->length;
  return BN_OK;
}
