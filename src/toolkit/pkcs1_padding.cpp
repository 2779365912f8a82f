// PKCS#1 v1.5 block types 01 (FF padding) and 02 (non-zero random padding).
#include "common/byte_cursor.h"
#include "toolkit/pkcs1.h"

namespace {

// Moves the accumulated bytes to the end of the block and writes 00, type, and the 00 that
// ends the padding; the n padding bytes from offset 2 are the caller's. 0 or 525.
int Frame(Pkcs1Instance* p, uint8_t blockType, uint32_t* n) {
  uint32_t d = p->filled, k = p->blockSize;
  if (uint64_t{d} + 3 > k) return TK_ERR_BAD_LENGTH;
  *n = k - 3 - d;
  Mem_Move(p->block + *n + 3, p->block, d);
  p->block[0] = 0x00;
  p->block[1] = blockType;
  p->block[*n + 2] = 0x00;
  return TK_OK;
}

// Finds the data after the padding of the first length bytes of a block of blockType; the
// padding is FF bytes (ffPadding) or non-zero bytes and ends at a 00. 0 or 524. The bytes
// are the raw operation's output and are read through a cursor over those length bytes only.
int Strip(const Pkcs1Instance* p, uint8_t blockType, bool ffPadding, Item* out,
          uint32_t length) {
  ByteCursor cursor = Cursor_Make(p->block, length);
  uint8_t lead = 0, type = 0;
  if (!Cursor_Take(&cursor, &lead) || !Cursor_Take(&cursor, &type) || lead != 0x00 ||
      type != blockType)
    return TK_ERR_BAD_DATA;
  uint8_t byte = 0;
  do {
    if (!Cursor_Take(&cursor, &byte)) return TK_ERR_BAD_DATA;  // no end of the padding
  } while (ffPadding ? byte == 0xFF : byte != 0x00);
  if (byte != 0x00) return TK_ERR_BAD_DATA;
  out->data = cursor.data;
  out->length = static_cast<uint32_t>(cursor.left);
  return TK_OK;
}

}  // namespace

const PaddingOps Pkcs1PublicPadding = {Pkcs1_PadType2, Pkcs1_StripType1};
const PaddingOps Pkcs1PrivatePadding = {Pkcs1_PadType1, Pkcs1_StripType2};

// Type 1: 00 01, FF bytes, 00, data; 0 or 525. The random object is not used.
int Pkcs1_PadType1(Pkcs1Instance* instance, AlgorithmObject* random, const CancelCheck* cancel) {
  uint32_t n = 0;
  int rc = Frame(instance, 0x01, &n);
  if (rc != TK_OK) return rc;
  Mem_Set(instance->block + 2, 0xFF, n);
  return TK_OK;
}

// Type 2: 00 02, non-zero random bytes drawn one at a time, 00, data; 0, 525 or the random
// generation's failure (the block then partly written).
int Pkcs1_PadType2(Pkcs1Instance* instance, AlgorithmObject* random, const CancelCheck* cancel) {
  uint32_t n = 0;
  int rc = Frame(instance, 0x02, &n);
  if (rc != TK_OK) return rc;
  for (uint32_t i = 0; i < n; i++) {
    uint8_t byte = 0;
    do {
      rc = Random_GenerateCore(random, &byte, 1, cancel);
      if (rc != TK_OK) return rc;
    } while (byte == 0);
    instance->block[2 + i] = byte;
  }
  return TK_OK;
}

// Type 1: 00 01, FF bytes (any number), 00, then the data; 0 or 524.
int Pkcs1_StripType1(Pkcs1Instance* instance, Item* out, uint32_t length) {
  return Strip(instance, 0x01, true, out, length);
}

// Type 2: 00 02, non-zero bytes (any number), 00, then the data; 0 or 524.
int Pkcs1_StripType2(Pkcs1Instance* instance, Item* out, uint32_t length) {
  return Strip(instance, 0x02, false, out, length);
}
