// DER template encoder: walks the BER templates (ber_template.h) in the other direction and
// writes DER (shortest definite lengths, minimal INTEGERs, SET children in order). Walking a
// template appends items to a flat list; the finished list is measured, written backwards
// into one output buffer, and handed to a sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/ber_template.h"
#include "toolkit/toolkit_internal.h"

// Most items a list holds, and the longest item or encoding.
inline constexpr uint32_t BerItemsMax = 4090;
inline constexpr uint32_t BerEncodingMax = 0x7fff;
// Item slots are added this many at a time.
inline constexpr uint32_t BerItemsStep = 10;
// Header size failure of Der_EncodeHeader: the method code for output too small.
inline constexpr int DerHeader_NoRoom = 10;

// One entry of the item list.
struct BerItem {
  const uint8_t* data;           // octets, or MarkerBytes[0] (open), NULL / MarkerBytes[1] (END)
  uint32_t length;               // at most 0x7fff; 0 for open and END items
  uint32_t code;                 // identifier octet, BerCode_Raw or BerCode_End; 0x400: a piece
  const uint8_t* continuation;   // high-tag-number identifier continuation, or NULL
};
static_assert(sizeof(BerItem) == 24 && offsetof(BerItem, length) == 8 &&
              offsetof(BerItem, code) == 12 && offsetof(BerItem, continuation) == 16);

struct BerSink;
// The sink's one operation: takes the finished encoding; 0 or a toolkit code.
struct BerSinkOps {
  int (*write)(BerSink* sink, const uint8_t* data, uint32_t length);
};

// Where a finished encoding goes: a caller's buffer, or a newly allocated block.
struct BerSink {
  const BerSinkOps* ops;
  uint8_t* buffer;    // buffer sink: the caller's buffer
  uint32_t* written;  // buffer sink: the written length
  uint32_t capacity;  // buffer sink: the buffer's size
  Item* out;          // allocating sink: receives {block, length}
};
static_assert(sizeof(BerSink) == 40 && offsetof(BerSink, ops) == 0 &&
              offsetof(BerSink, buffer) == 8 && offsetof(BerSink, written) == 16 &&
              offsetof(BerSink, capacity) == 24 && offsetof(BerSink, out) == 32);

extern const BerSinkOps BufferSinkOps;
extern const BerSinkOps AllocSinkOps;

// The encoding context, on the caller's stack.
struct BerEncoder {
  MemoryList copies;      // owned copies of element octets
  uint32_t itemCount;
  uint32_t itemCapacity;
  BerItem** items;        // separately allocated item records
  uint8_t* output;        // output buffer, reused between elements
  uint32_t outputSize;
  BerSink* sink;
};
static_assert(sizeof(BerEncoder) == 56 && offsetof(BerEncoder, itemCount) == 16 &&
              offsetof(BerEncoder, itemCapacity) == 20 && offsetof(BerEncoder, items) == 24 &&
              offsetof(BerEncoder, output) == 32 && offsetof(BerEncoder, outputSize) == 40 &&
              offsetof(BerEncoder, sink) == 48);

// Sinks: copies into the caller's buffer (536 when it is too small) / into a new block that
// the caller frees with Mem_Free (520 on a second write, 518).
int BerSink_WriteBuffer(BerSink* sink, const uint8_t* data, uint32_t length);
int BerSink_WriteAlloc(BerSink* sink, const uint8_t* data, uint32_t length);
// A buffer sink on the caller's buffer; *written set to 0.
void BerSink_InitBuffer(BerSink* sink, uint8_t* buffer, uint32_t* written, uint32_t capacity);
// An allocating sink; *out set to {NULL, 0}.
void BerSink_InitAlloc(BerSink* sink, Item* out);

// An empty encoder attached to the sink.
void BerEncoder_Init(BerEncoder* encoder, BerSink* sink);
// Zeroes and frees the output buffer, frees the item records and their slot array, and releases the
// owned copies (zeroed) and the memory list's entries.
void BerEncoder_Release(BerEncoder* encoder);
// Appends one item that refers to data; 0, 520, 537 or 518.
int BerEncoder_AppendItem(BerEncoder* encoder, const uint8_t* data, uint32_t length,
                          uint32_t code, const uint8_t* continuation);
// Appends one item that refers to an owned copy of data (data itself for length 0); 0, 520,
// 537 or 518.
int BerEncoder_AppendCopy(BerEncoder* encoder, const uint8_t* data, uint32_t length,
                          uint32_t code, const uint8_t* continuation);
// Starts a constructed element: for an entry whose span holds a streamed entry, the identifier and
// an indefinite length go straight to the sink; otherwise an open item. 0 or a code.
int BerEncoder_OpenConstructed(BerEncoder* encoder, uint32_t identifier,
                               const BerTemplateEntry* entry);
// Encodes the entry and its span into the item list; the outermost call (the one that began with an
// empty list) delivers the encoding to the sink. 0 or a toolkit code.
int Ber_EncodeTemplate(BerEncoder* encoder, const BerTemplateEntry* entry,
                       const void* const* values);
// The encoded size of the element starting at items[0] and the number of items it takes; 0, 537 for
// anything above 0x7fff octets, or 520 for a list without its END item. available is the number of
// items from items[0] to the end of the list.
int BerEncoder_MeasureItems(uint32_t* size, uint32_t* itemCount, BerItem* const* items,
                            uint32_t available);
// Writes the element whose last item is items[last] so that it ends at base + end; sets its size
// and the number of items it takes. 0, 524 from the SET order, or 520 for a list that does not fit
// the measured room.
int Der_WriteItems(uint8_t* base, uint32_t* written, uint32_t end, uint32_t* itemCount,
                   BerItem* const* items, uint32_t last);
// Writes (or with destination NULL, only measures) an identifier, the DER length octets and the
// content when given; 0, or 10 when room is below the size (nothing written).
int Der_EncodeHeader(uint8_t* destination, uint32_t* size, uint32_t room, uint32_t identifier,
                     const uint8_t* continuation, const uint8_t* content,
                     uint32_t contentLength);
// Where the element belongs among the sorted elements (ascending by encoding): before the first
// that its encoding orders before (a proper prefix before the longer one), else at the end. 0 or
// 524.
int Der_SetOfPosition(uint32_t* position, const uint8_t* element, uint32_t elementLength,
                      const uint8_t* sorted, uint32_t sortedLength);

// Encode handlers: a copy of the Item's octets; an INTEGER from a magnitude (Item); a BIT
// STRING (BitStringValue). 0, 520 or an append failure.
int Ber_EncodeRaw(BerEncoder* encoder, uint32_t identifier, const uint8_t* continuation,
                  const void* value);
int Ber_EncodeUnsignedInteger(BerEncoder* encoder, uint32_t identifier,
                              const uint8_t* continuation, const void* value);
int Ber_EncodeBitString(BerEncoder* encoder, uint32_t identifier, const uint8_t* continuation,
                        const void* value);

// Encodes the template into the caller's buffer; *written is the length (0 after a failure).
int Ber_EncodeIntoBuffer(uint8_t* buffer, uint32_t* written, uint32_t capacity,
                         const BerTemplateEntry* templ, const void* const* values);
// Encodes the template into a new block; *out = {block, length}, {NULL, 0} after a failure.
// The caller frees the block with Mem_Free.
int Ber_EncodeAlloc(Item* out, const BerTemplateEntry* templ, const void* const* values);
// DigestInfo {the complete AlgorithmIdentifier encoding copied in unchanged, the digest as OCTET
// STRING} into the caller's buffer.
int Ber_EncodeDigestInfo(uint8_t* buffer, uint32_t* written, uint32_t capacity,
                         const Item* digestAlgorithm, const uint8_t* digest,
                         uint32_t digestLength);
// SubjectPublicKeyInfo in a new block: algorithm OID content, parameters element (left out
// when NULL) and the key octets in a BIT STRING with 0 unused bits.
int Ber_EncodeSubjectPublicKeyInfo(Item* out, const Item* algorithm, const Item* parameters,
                                   const Item* subjectPublicKey);
