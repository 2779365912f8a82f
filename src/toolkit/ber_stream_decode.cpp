// BER template decoder, stream mode: decodes an element at the window of a BerInputStream.
//
// Each element decoded with the stream starts at the stream's window; an element advances the
// window past itself once it is decoded, a constructed element in stream mode past its
// header, each child and its end-of-contents octets. The consumed value a child reports in
// stream mode is its parent's offset (handed down) plus the child's length, and replaces the
// parent's offset. An element that leaves the stream is decoded at the window by the buffer
// decoder (ber_decode.cpp); only the children of an indefinite constructed element whose
// entry keeps the stream, and an element delivered in pieces, are decoded here.
#include "toolkit/ber_decode.h"
#include "toolkit/ber_template.h"

namespace {

// The piecewise code: ANY with BerFlag_Pieces, not optional.
constexpr uint32_t BerCode_AnyPieces = BerFlag_Pieces | BerCode_Any;
// Bit of a BerElement's tag that says further pieces follow.
constexpr uint32_t BerTag_MorePieces = 0x400;

// What one decode call in stream mode works on.
struct DecodeCall {
  const BerTemplateEntry* entry;
  void* const* values;
  BerInputStream* stream;
  uint32_t offsetIn;  // the parent's offset, reported back plus the length
};

// Decodes one entry at the stream's window (defined below; the child walk calls it
// recursively); 0 or a code.
int DecodeStreamEntry(uint32_t* consumed, const DecodeCall& call);

// The stream's current window; 0 or the window operation's code.
int StreamWindow(BerInputStream* stream, const uint8_t** data, uint32_t* length) {
  return stream->ops->window(stream, data, length);
}

// Whether the two octets at the window start are end-of-contents octets, refilling once when
// fewer than two are at hand; 0, 524 or a stream code.
int StreamAtEnd(BerInputStream* stream, bool* atEnd) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  int rc = StreamWindow(stream, &data, &length);
  if (rc == 0 && length < 2) rc = BerDecoder_Refill(stream, &data, &length);
  if (rc != 0) return rc;
  if (length < 2) return TK_ERR_BAD_DATA;
  *atEnd = data[0] == 0 && data[1] == 0;
  return 0;
}

// Delivers an element that runs past the window to its handler window by window.
int DecodePieces(uint32_t* consumed, const DecodeCall& call, void* slot, uint32_t total,
                 uint32_t identifier, const Item& content, const uint8_t* data,
                 uint32_t length) {
  const BerTemplateEntry* entry = call.entry;
  BerInputStream* stream = call.stream;
  if (entry->code != BerCode_AnyPieces || slot == nullptr || entry->decode == nullptr)
    return TK_ERR_INVALID;
  if (content.data == nullptr || total == 0) return TK_ERR_BAD_DATA;  // header itself cut
  BerElement element{identifier | BerTag_MorePieces, data + 1, content.data,
                     length - static_cast<uint32_t>(content.data - data), data, length};
  uint32_t remaining = total;
  uint32_t delivered = 0;
  uint32_t window = length;
  for (;;) {
    int rc = entry->decode(&element, slot);
    stream->windowStart += window;
    delivered += window;
    if (rc != 0 || !(element.tag & BerTag_MorePieces)) {
      // A handler that stops early leaves the rest of the element unread.
      *consumed = call.offsetIn + delivered;
      return rc;
    }
    remaining -= window;
    rc = StreamWindow(stream, &data, &length);
    if (rc != 0) return rc;
    if (length == 0) return TK_ERR_BAD_DATA;  // the input ended inside the element
    window = remaining > length ? length : remaining;
    uint32_t tag = remaining > length ? identifier | BerTag_MorePieces : identifier;
    element = BerElement{tag, nullptr, data, window, data, window};
  }
}

// Decodes the children of a constructed element in stream mode: the window starts at the
// element's header. Sets *offset to the element's total length.
int DecodeChildrenStreamed(uint32_t* offset, const DecodeCall& call, uint32_t header) {
  const BerTemplateEntry* entry = call.entry;
  uint32_t code = BerEntry_Code(entry);
  BerInputStream* stream = call.stream;
  stream->windowStart += header;
  uint32_t at = header;
  bool atEnd = false;
  int rc = 0;
  // Decodes entry e with the stream at the window; the child's consumed replaces at.
  auto child = [&](const BerTemplateEntry* e) {
    DecodeCall sub{e, call.values, stream, at};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    int r = StreamWindow(stream, &data, &length);
    if (r != 0) return r;
    uint32_t reported = at;
    r = DecodeStreamEntry(&reported, sub);
    if (r == 0) at = reported;
    return r;
  };
  if (BerEntry_IsExplicit(code)) {
    rc = child(entry + 1);
    if (rc != 0) return rc;
  } else if (BerEntry_IsRepeated(code)) {
    for (;;) {
      rc = StreamAtEnd(stream, &atEnd);
      if (rc != 0) return rc;
      if (atEnd) break;
      uint32_t before = at;
      rc = child(entry + 1);
      if (rc != 0) return rc;
      if (at == before) return TK_ERR_BAD_DATA;  // an element that consumes nothing
    }
  } else {
    const BerTemplateEntry* m = entry + 1;
    while (m->code != BerCode_End) {
      rc = StreamAtEnd(stream, &atEnd);
      if (rc != 0) return rc;
      if (atEnd) break;
      rc = child(m);
      if (rc != 0) return rc;
      uint32_t span = 0;
      BerTemplate_Span(&span, m);
      m += span;
    }
    rc = BerDecoder_CheckRemainingChildren(m, call.values);
    if (rc != 0) return rc;
  }
  rc = StreamAtEnd(stream, &atEnd);
  if (rc != 0) return rc;
  if (!atEnd) return TK_ERR_BAD_DATA;  // indefinite lengths end with 00 00
  stream->windowStart += 2;
  *offset = at + 2;
  return 0;
}

// Decodes the element at the window (data, length) without the stream; the window then moves
// past the element, which starts at start in the buffer.
int DecodeAtWindow(uint32_t* consumed, const DecodeCall& call, const uint8_t* data,
                   uint32_t length, uint32_t start) {
  uint32_t took = 0;
  int rc = BerDecoder_DecodeEntry(&took, call.entry, call.values, data, length);
  *consumed = call.offsetIn + took;
  if (took != 0) call.stream->windowStart = start + took;  // absent: the window stays
  return rc;
}

// Decodes the element at the stream's window as call.entry and its span describe.
int DecodeStreamEntry(uint32_t* consumed, const DecodeCall& call) {
  const BerTemplateEntry* entry = call.entry;
  uint32_t code = BerEntry_Code(entry);
  uint32_t expected = code & 0xFF;
  void* slot = BerDecoder_SlotOf(entry, call.values);
  BerInputStream* stream = call.stream;

  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t total = 0, identifier = 0, last = 0;
  Item content{nullptr, 0};
  int rc = StreamWindow(stream, &data, &length);
  if (rc != 0) return rc;
  if (Ber_DecodeHeader(&total, &identifier, &last, &content, data, length) ==
      BerHeader_Truncated) {
    rc = BerDecoder_Refill(stream, &data, &length);
    if (rc != 0) return rc;
  }
  uint32_t startInBuffer = stream->windowStart;

  if (BerDecoder_IsSkip(slot)) {
    *consumed = call.offsetIn;
    return 0;
  }
  // An element with a value slot keeps the stream only when its entry asks for it.
  if (slot != nullptr && !(code & (BerFlag_Streamed | BerFlag_Pieces)))
    return DecodeAtWindow(consumed, call, data, length, startInBuffer);
  total = 0;
  content = Item{nullptr, 0};
  int header = Ber_DecodeHeader(&total, &identifier, &last, &content, data, length);
  if (header != 0) {
    if (header == BerHeader_Truncated && (code & BerFlag_Pieces))
      return DecodePieces(consumed, call, slot, total, identifier, content, data, length);
    return TK_ERR_BAD_DATA;
  }
  uint32_t headerLength = static_cast<uint32_t>(content.data - data);
  uint32_t overhead = headerLength + 2u;
  uint32_t received = identifier;
  // Only the children of an indefinite element of the expected constructed identifier with
  // something inside asked for are decoded with the stream; every other element drops it.
  if (total != 0 || expected == BerCode_Any || received != expected ||
      !BerDecoder_SpanHasSlots(entry, call.values))
    return DecodeAtWindow(consumed, call, data, length, startInBuffer);

  uint32_t took = 0;
  rc = DecodeChildrenStreamed(&took, call, headerLength);
  if (rc != 0) return rc;
  // The buffer may have moved in a refill; an element whose octets are no longer in the
  // buffer (its pieces went window by window) cannot be stored.
  if (slot != nullptr && static_cast<uint64_t>(startInBuffer) + took > stream->filled)
    return TK_ERR_INVALID;
  data = stream->buffer + startInBuffer;
  *consumed = call.offsetIn + took;
  return BerDecoder_StoreElement(entry, slot, received, data, took, data + headerLength,
                                 took - overhead);
}

}  // namespace

// Decodes the element at data as the entry and its span describe; *consumed receives its
// total length, 0 when the entry is absent. With a stream, the element at the stream's
// window is decoded instead. 0 or a toolkit code.
int Ber_DecodeTemplate(uint32_t* consumed, const BerTemplateEntry* entry, void* const* values,
                       const uint8_t* data, uint32_t length, BerInputStream* stream) {
  uint32_t local = 0;
  int rc = stream == nullptr
               ? BerDecoder_DecodeEntry(&local, entry, values, data, length)
               : DecodeStreamEntry(&local, DecodeCall{entry, values, stream, 0});
  if (consumed != nullptr) *consumed = rc == 0 ? local : 0;
  return rc;
}
