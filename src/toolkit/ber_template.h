// BER template decoder: constant templates of BerTemplateEntry records that describe an
// element tree, and the decoder that walks them over BER input and fills the caller's value
// records. The same entries carry the DER encoder's element handlers (der_encoder.h).
//
// The decoder copies nothing and allocates nothing when it decodes a buffer: every decoded
// Item points into the caller's input, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/toolkit_internal.h"

struct BerEncoder;
struct BerElement;
struct BerInputStream;

// ---------------------------------------------------------------------------------------------
// Template entries
// ---------------------------------------------------------------------------------------------

// Special codes in bits 0-7 of an entry's code.
inline constexpr uint32_t BerCode_Raw = 0x1b;  // encoder items: octets that are a whole encoding
inline constexpr uint32_t BerCode_Any = 0x1d;  // matches every element
inline constexpr uint32_t BerCode_End = 0x1e;  // closes the children of the nearest group entry

// Flags in bits 8-13 of an entry's code.
inline constexpr uint32_t BerFlag_Optional = 0x100;  // the element may be absent
inline constexpr uint32_t BerFlag_Repeated = 0x200;  // SEQUENCE OF / SET OF
inline constexpr uint32_t BerFlag_Pieces = 0x400;    // stream mode: element delivered in pieces
inline constexpr uint32_t BerFlag_Children = 0x800;  // implicitly tagged constructed type
inline constexpr uint32_t BerFlag_Sorted = 0x1000;   // encoder: SET children sorted
inline constexpr uint32_t BerFlag_Streamed = 0x2000; // stream mode: the element keeps the stream

// Identifier octet bits.
inline constexpr uint32_t BerId_Constructed = 0x20;
inline constexpr uint32_t BerId_ClassMask = 0xC0;
inline constexpr uint32_t BerId_HighTag = 0x1F;

// Turns one element into the caller's value record; 0 or a toolkit code. In the piecewise
// path of stream mode a handler may clear bit 0x400 of the element's tag to stop early.
using BerDecodeFn = int (*)(BerElement* element, void* value);
// Appends one element's items to the encoder (or nothing, or one END item); 0 or a code.
using BerEncodeFn = int (*)(BerEncoder* encoder, uint32_t identifier,
                            const uint8_t* continuation, const void* value);

// One entry of a constant template.
struct BerTemplateEntry {
  uint32_t code;         // bits 0-7 identifier octet or special code, bits 8-13 flags
  BerDecodeFn decode;    // NULL: the value record is an Item receiving the whole element
  BerEncodeFn encode;    // the encoder's element handler; the decoder never reads it
  uint32_t valueIndex;   // index into the caller's value array
};
static_assert(sizeof(BerTemplateEntry) == 32 && offsetof(BerTemplateEntry, decode) == 8 &&
              offsetof(BerTemplateEntry, encode) == 16 &&
              offsetof(BerTemplateEntry, valueIndex) == 24);

// The four templates. Value arrays: slot 0 NULL, then one slot per value index.
//   SpkiTemplate:          1 algorithm OID content (Item), 2 parameters element (Item),
//                          3 subjectPublicKey (BitStringValue)
//   RsaPublicKeyTemplate:  1 modulus (Item, magnitude), 2 publicExponent (Item, magnitude)
//   DigestInfoTemplate:    1 digestAlgorithm element (Item), 2 digest octets (Item)
//   AlgIdTemplate:         1 algorithm OID content (Item), 2 parameters element (Item)
extern const BerTemplateEntry SpkiTemplate[7];
extern const BerTemplateEntry RsaPublicKeyTemplate[4];
extern const BerTemplateEntry DigestInfoTemplate[5];
extern const BerTemplateEntry AlgIdTemplate[4];

// Kinds of entries, decided from the code with BerFlag_Optional cleared.
// A group entry: SEQUENCE, SET, or a constructed code with children up to its END.
inline bool BerEntry_IsGroup(uint32_t code) {
  return code == 0x30 || code == 0x31 ||
         ((code & BerId_Constructed) && (code & BerFlag_Children) && !(code & BerFlag_Repeated));
}
// An explicit tag: a constructed non-universal code without children; wraps the next entry.
inline bool BerEntry_IsExplicit(uint32_t code) {
  return (code & BerId_Constructed) && (code & BerId_ClassMask) && !(code & BerFlag_Children);
}
// A repeated entry (SEQUENCE OF / SET OF): the next entry describes every element.
inline bool BerEntry_IsRepeated(uint32_t code) {
  return (code & BerFlag_Repeated) && !BerEntry_IsExplicit(code);
}
// The entry's code without BerFlag_Optional.
inline uint32_t BerEntry_Code(const BerTemplateEntry* entry) {
  return entry->code & ~BerFlag_Optional;
}

// The number of entries that the entry at *entry spans: a group entry itself, its children and its
// END; any other constructed entry itself and the span of the next entry; any other entry 1.
void BerTemplate_Span(uint32_t* span, const BerTemplateEntry* entry);

// ---------------------------------------------------------------------------------------------
// Value records and the element descriptor
// ---------------------------------------------------------------------------------------------

// A BIT STRING's data octets (after the unused-bits octet) and its unused-bits count.
struct BitStringValue {
  const uint8_t* data;
  uint32_t length;
  uint32_t unusedBits;  // 0 to 7
};
static_assert(sizeof(BitStringValue) == 16 && offsetof(BitStringValue, length) == 8 &&
              offsetof(BitStringValue, unusedBits) == 12);

// What a decode handler receives about one element.
struct BerElement {
  uint32_t tag;                   // first identifier octet (0x400 while more pieces follow)
  const uint8_t* identifierRest;  // the octet after the first identifier octet
  const uint8_t* content;         // first content octet
  uint32_t contentLength;         // content octets (indefinite: without the 00 00)
  const uint8_t* element;         // first identifier octet
  uint32_t totalLength;           // identifier, length, content and end-of-contents octets
};
static_assert(sizeof(BerElement) == 48 && offsetof(BerElement, identifierRest) == 8 &&
              offsetof(BerElement, content) == 16 && offsetof(BerElement, contentLength) == 24 &&
              offsetof(BerElement, element) == 32 && offsetof(BerElement, totalLength) == 40);

// A value slot holding this address makes the decoder treat its entry as absent.
extern const uint8_t BerSkipSentinel;

// ---------------------------------------------------------------------------------------------
// Stream mode
// ---------------------------------------------------------------------------------------------

// Reader behind a stream: slot 0 releases the reader (may be NULL), slot 1 reads up to room
// bytes into destination and sets *got; 0 or a code.
struct BerReader;
struct BerReaderOps {
  void (*release)(BerReader* reader);
  int (*read)(BerReader* reader, uint8_t* destination, uint32_t* got, uint32_t room);
};
struct BerReader {
  const BerReaderOps* ops;
};

// Slot 0 sets the stream's current window; 0 or a code.
struct BerInputStreamOps {
  int (*window)(BerInputStream* stream, const uint8_t** data, uint32_t* length);
};

// Size to which BerDecoder_Refill enlarges a stream's buffer (once).
inline constexpr uint32_t BerStreamBufferSize = 32000;

// An input stream: a buffer refilled from a reader. The current window is the buffer from
// windowStart to filled; the decoder moves windowStart forward as it consumes elements.
struct BerInputStream {
  const BerInputStreamOps* ops;
  uint8_t* buffer;       // owned by the stream (Mem_Alloc)
  uint32_t endOfInput;   // non-zero once the reader delivered less than was asked
  uint32_t capacity;     // size of the buffer
  uint32_t filled;       // bytes of input in the buffer
  uint32_t windowStart;  // offset of the current window in the buffer
  BerReader* reader;
};

// The stream's window operation: {buffer + windowStart, filled - windowStart}; when the window
// is empty and input remains, the next chunk is read into the buffer first. 0 or a code.
int BerInputStream_Window(BerInputStream* stream, const uint8_t** data, uint32_t* length);
// Sets up a stream over a reader with an initial buffer (may be NULL with capacity 0) that the
// stream takes over; nothing is read yet.
void BerInputStream_Init(BerInputStream* stream, BerReader* reader, uint8_t* buffer,
                         uint32_t capacity);
// Clears and frees the stream's buffer and releases its reader.
void BerInputStream_Release(BerInputStream* stream);
// Enlarges the stream's buffer once to 32000 bytes, keeping its contents, and reads more
// input behind them; 0, 518 or the reader's code. The window becomes the buffer from the
// window start to the filled bytes (the whole buffer while nothing has been consumed).
int BerDecoder_Refill(BerInputStream* stream, const uint8_t** data, uint32_t* length);

// ---------------------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------------------

// Codes of the header decoder (they never leave the decoder in buffer mode).
inline constexpr int BerHeader_BadLength = 5;  // bad length form
inline constexpr int BerHeader_Truncated = 6;  // the element runs past the input

// Deepest nesting of indefinite lengths that the decoder follows in its input.
inline constexpr uint32_t BerIndefiniteDepthMax = 32;

// Decodes one element's identifier and length octets; 0, 5 (bad length form) or 6 (truncated).
// total is 0 for an indefinite length, whose content starts after the 0x80 octet with length 0.
int Ber_DecodeHeader(uint32_t* total, uint32_t* identifier, uint32_t* lastIdentifierIndex,
                     Item* content, const uint8_t* data, uint32_t length);
// The total length of the element at data, following nested indefinite lengths down to their
// end-of-contents octets (to at most BerIndefiniteDepthMax levels); 0 or 524.
int Ber_IndefiniteSpan(uint32_t* total, const uint8_t* data, uint32_t length);
// Decodes the element at data as the entry and its span describe; *consumed receives the
// element's total length (0 when the entry is absent). With a stream, data and length are
// replaced by the stream's window, the element is the one at the window start, and the window
// moves past what was decoded; Items then point into the stream's buffer. 0 or a code.
int Ber_DecodeTemplate(uint32_t* consumed, const BerTemplateEntry* entry, void* const* values,
                       const uint8_t* data, uint32_t length, BerInputStream* stream);
// Ber_DecodeTemplate without a stream; consumed may be NULL. 0 or a toolkit code.
int Ber_DecodeBuffer(uint32_t* consumed, const BerTemplateEntry* templ, void* const* values,
                     const uint8_t* data, uint32_t length);

// Decode handlers: content octets (Item); INTEGER magnitude (Item); BIT STRING
// (BitStringValue). 0 or 524.
int Ber_DecodeCopy(BerElement* element, void* value);
int Ber_DecodeUnsignedInteger(BerElement* element, void* value);
int Ber_DecodeBitString(BerElement* element, void* value);

// SubjectPublicKeyInfo: the OID's content, the whole parameters element (unchanged when absent) and
// the key's BIT STRING data (written on success only); 0 or 524 (also for a key BIT STRING with
// unused bits).
int Ber_DecodeSubjectPublicKeyInfo(Item* algorithm, Item* parameters, Item* subjectPublicKey,
                                   const Item* spki);
// DigestInfo: the whole AlgorithmIdentifier element and the digest octets; 0 or 524.
int Ber_DecodeDigestInfo(Item* digestAlgorithm, Item* digest, const uint8_t* data,
                         uint32_t length);
