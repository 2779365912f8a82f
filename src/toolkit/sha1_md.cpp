// The message-digest buffering layer: whole blocks compressed in place, partial blocks
// buffered, and the final padding with the message length in bits.
#include "toolkit/sha1.h"

void Md_Update(Sha1Context* context, const uint8_t* data, uint32_t length, MdCompressFn compress) {
  uint32_t r = context->countLow % SHA1_BLOCK_LENGTH;
  context->countLow += length;
  if (context->countLow < length) context->countHigh++;
  // The test is on length against the room left, so r + length can never wrap.
  if (r != 0 && length >= SHA1_BLOCK_LENGTH - r) {
    uint32_t fill = SHA1_BLOCK_LENGTH - r;
    Mem_Copy(context->block + r, data, fill);
    compress(context, context->block);
    data += fill;
    length -= fill;
    r = 0;
  }
  while (length >= SHA1_BLOCK_LENGTH) {
    compress(context, data);
    data += SHA1_BLOCK_LENGTH;
    length -= SHA1_BLOCK_LENGTH;
  }
  Mem_Copy(context->block + r, data, length);
}

void Md_Final(Sha1Context* context, uint8_t* out, MdCompressFn compress) {
  uint32_t r = context->countLow % SHA1_BLOCK_LENGTH;
  uint32_t pad = SHA1_BLOCK_LENGTH - r;
  if (pad <= 8) pad += SHA1_BLOCK_LENGTH;
  uint8_t padding[2 * SHA1_BLOCK_LENGTH];
  Mem_Set(padding, 0, pad);
  padding[0] = 0x80;
  uint32_t bits[2] = {(context->countHigh << 3) | (context->countLow >> 29),
                      context->countLow << 3};
  PutBigEndian32(padding + pad - 8, bits, 2);
  Md_Update(context, padding, pad, compress);
  PutBigEndian32(out, context->h, 5);
  Sha1_Init(context);
}
