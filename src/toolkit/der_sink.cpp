// DER template encoder: the two sinks that take a finished encoding (a caller's buffer, a
// newly allocated block).
#include "toolkit/der_encoder.h"

const BerSinkOps BufferSinkOps = {BerSink_WriteBuffer};
const BerSinkOps AllocSinkOps = {BerSink_WriteAlloc};

// Copies the encoding to the start of the caller's buffer; 0, or 536 when it does not fit.
int BerSink_WriteBuffer(BerSink* sink, const uint8_t* data, uint32_t length) {
  if (length > sink->capacity) return TK_ERR_ROOM;
  Mem_Copy(sink->buffer, data, length);
  *sink->written = length;
  return 0;
}

// Copies the encoding into a new block for the caller; 0, 520 when the sink already holds
// one, or 518.
int BerSink_WriteAlloc(BerSink* sink, const uint8_t* data, uint32_t length) {
  if (sink->out->data != nullptr) return TK_ERR_INVALID;
  uint8_t* block = static_cast<uint8_t*>(Mem_Alloc(length));
  if (block == nullptr) return TK_ERR_NO_MEMORY;
  Mem_Copy(block, data, length);
  sink->out->data = block;
  sink->out->length = length;
  return 0;
}

void BerSink_InitBuffer(BerSink* sink, uint8_t* buffer, uint32_t* written, uint32_t capacity) {
  *sink = BerSink{&BufferSinkOps, buffer, written, capacity, nullptr};
  *written = 0;
}

void BerSink_InitAlloc(BerSink* sink, Item* out) {
  *sink = BerSink{&AllocSinkOps, nullptr, nullptr, 0, out};
  *out = Item{nullptr, 0};
}
