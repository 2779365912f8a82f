// BER template decoder: walks a template over BER input (a buffer, or a stream in stream
// mode) and stores what the caller asked for into the value records.
//
// Stream mode: each element decoded with the stream starts at the stream's window; an element
// advances the window past itself once it is decoded, a constructed element in stream mode
// past its header, each child and its end-of-contents octets. The consumed value a child
// reports in stream mode is its parent's offset (handed down) plus the child's length, and
// replaces the parent's offset.
#include "common/byte_cursor.h"
#include "toolkit/ber_template.h"

namespace {

// The piecewise code: ANY with BerFlag_Pieces, not optional.
constexpr uint32_t BerCode_AnyPieces = BerFlag_Pieces | BerCode_Any;
// Bit of a BerElement's tag that says further pieces follow.
constexpr uint32_t BerTag_MorePieces = 0x400;

// What one decode call works on.
struct DecodeCall {
  const BerTemplateEntry* entry;
  void* const* values;
  BerInputStream* stream;  // NULL: buffer mode
  uint32_t offsetIn;       // stream mode: the parent's offset, reported back plus the length
};

// Decodes one entry (defined below; the child walks call it recursively); 0 or a code.
int DecodeEntry(uint32_t* consumed, const DecodeCall& call, const uint8_t* data,
                uint32_t length);

// The value slot of an entry.
void* SlotOf(const BerTemplateEntry* entry, void* const* values) {
  return values[entry->valueIndex];
}

// True when slot holds the skip sentinel.
bool IsSkip(const void* slot) { return slot == &BerSkipSentinel; }

// True when some entry within the span after entry (END entries aside) has a value slot.
bool SpanHasSlots(const BerTemplateEntry* entry, void* const* values) {
  uint32_t span = 0;
  BerTemplate_Span(&span, entry);
  for (uint32_t i = 1; i < span; ++i) {
    const BerTemplateEntry* e = entry + i;
    if (e->code != BerCode_End && SlotOf(e, values) != nullptr) return true;
  }
  return false;
}

// Every child entry from m up to END must be optional or skipped; 0 or 524.
int CheckRemainingChildren(const BerTemplateEntry* m, void* const* values) {
  while (m->code != BerCode_End) {
    if (!(m->code & BerFlag_Optional) && !IsSkip(SlotOf(m, values))) return TK_ERR_BAD_DATA;
    uint32_t span = 0;
    BerTemplate_Span(&span, m);
    m += span;
  }
  return 0;
}

// The stream's current window; 0 or the window operation's code.
int StreamWindow(BerInputStream* stream, const uint8_t** data, uint32_t* length) {
  return stream->ops->window(stream, data, length);
}

// In stream mode: whether the two octets at the window start are end-of-contents octets,
// refilling once when fewer than two are at hand; 0, 524 or a stream code.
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
    r = DecodeEntry(&reported, sub, data, length);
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
    rc = CheckRemainingChildren(m, call.values);
    if (rc != 0) return rc;
  }
  rc = StreamAtEnd(stream, &atEnd);
  if (rc != 0) return rc;
  if (!atEnd) return TK_ERR_BAD_DATA;  // indefinite lengths end with 00 00
  stream->windowStart += 2;
  *offset = at + 2;
  return 0;
}

// Decodes the children of a constructed element held in a buffer: content..content+bound.
// Sets *offset to the octets the children took.
int DecodeChildren(uint32_t* offset, const DecodeCall& call, const uint8_t* content,
                   uint32_t bound, bool indefinite) {
  const BerTemplateEntry* entry = call.entry;
  uint32_t code = BerEntry_Code(entry);
  // The children lie within bound octets; an indefinite content has its 00 00 behind them.
  ByteCursor cursor = Cursor_Make(content, static_cast<size_t>(bound) + (indefinite ? 2u : 0u));
  uint32_t at = 0;
  // The two octets at the offset are end-of-contents octets.
  auto atEnd = [&]() {
    uint8_t first = 1, second = 1;
    Cursor_PeekAt(&cursor, 0, &first);
    Cursor_PeekAt(&cursor, 1, &second);
    return first == 0 && second == 0;
  };
  // Whether the walk has reached the end of the content.
  auto exhausted = [&]() { return indefinite ? atEnd() : at >= bound; };
  // Decodes entry e at the offset within what remains.
  auto child = [&](const BerTemplateEntry* e, uint32_t* took) {
    DecodeCall sub{e, call.values, nullptr, 0};
    *took = 0;
    int r = DecodeEntry(took, sub, cursor.data, bound - at);
    if (r == 0) {
      Cursor_Skip(&cursor, *took);
      at += *took;
    }
    return r;
  };
  int rc = 0;
  uint32_t took = 0;
  if (BerEntry_IsExplicit(code)) {
    rc = child(entry + 1, &took);
    if (rc != 0) return rc;
  } else if (BerEntry_IsRepeated(code)) {
    while (!exhausted()) {
      rc = child(entry + 1, &took);
      if (rc != 0) return rc;
      if (took == 0) return TK_ERR_BAD_DATA;  // an element that consumes nothing
    }
  } else {
    const BerTemplateEntry* m = entry + 1;
    while (m->code != BerCode_End && !exhausted()) {
      rc = child(m, &took);
      if (rc != 0) return rc;
      uint32_t span = 0;
      BerTemplate_Span(&span, m);
      m += span;
    }
    rc = CheckRemainingChildren(m, call.values);
    if (rc != 0) return rc;
  }
  if (indefinite) {
    if (!atEnd()) return TK_ERR_BAD_DATA;  // indefinite lengths end with 00 00
  } else if (at != bound) {
    return TK_ERR_BAD_DATA;  // content left over
  }
  *offset = at;
  return 0;
}

// Stores the decoded element into the entry's slot; 0 or the handler's result.
int StoreElement(const BerTemplateEntry* entry, void* slot, uint32_t identifier,
                 const uint8_t* element, uint32_t total, const uint8_t* content,
                 uint32_t contentLength) {
  if (slot == nullptr) return 0;
  if (entry->decode == nullptr) {
    Item* item = static_cast<Item*>(slot);
    item->data = element;
    item->length = total;
    return 0;
  }
  BerElement described{identifier, element + 1, content, contentLength, element, total};
  return entry->decode(&described, slot);
}

// Decodes the element at data as call.entry and its span describe.
int DecodeEntry(uint32_t* consumed, const DecodeCall& call, const uint8_t* data,
                uint32_t length) {
  const BerTemplateEntry* entry = call.entry;
  uint32_t code = BerEntry_Code(entry);
  uint32_t expected = code & 0xFF;
  void* slot = SlotOf(entry, call.values);
  BerInputStream* stream = call.stream;       // cleared when the element leaves stream mode
  BerInputStream* positioned = call.stream;   // the stream whose window this element started
  uint32_t startInBuffer = 0;

  uint32_t total = 0, identifier = 0, last = 0;
  Item content{nullptr, 0};
  if (stream != nullptr) {
    int rc = StreamWindow(stream, &data, &length);
    if (rc != 0) return rc;
    if (Ber_DecodeHeader(&total, &identifier, &last, &content, data, length) ==
        BerHeader_Truncated) {
      rc = BerDecoder_Refill(stream, &data, &length);
      if (rc != 0) return rc;
    }
    startInBuffer = stream->windowStart;
    if (slot != nullptr && !(code & (BerFlag_Streamed | BerFlag_Pieces))) stream = nullptr;
  }
  // What this call reports for an element of n octets (absent: 0).
  auto report = [&](uint32_t n) {
    *consumed = positioned != nullptr ? call.offsetIn + n : n;
    if (positioned != nullptr && stream == nullptr) positioned->windowStart = startInBuffer + n;
  };

  if (IsSkip(slot)) {
    *consumed = positioned != nullptr ? call.offsetIn : 0;
    return 0;
  }
  total = 0;
  content = Item{nullptr, 0};
  int header = Ber_DecodeHeader(&total, &identifier, &last, &content, data, length);
  if (header != 0) {
    if (header == BerHeader_Truncated && (code & BerFlag_Pieces) && stream != nullptr)
      return DecodePieces(consumed, call, slot, total, identifier, content, data, length);
    return TK_ERR_BAD_DATA;
  }
  uint32_t headerLength = static_cast<uint32_t>(content.data - data);
  bool indefinite = total == 0;
  uint32_t took = total;
  uint32_t overhead = headerLength + 2u;
  if (!indefinite) stream = nullptr;
  uint32_t received = identifier;

  if (expected == BerCode_Any) {
    if (indefinite) {
      stream = nullptr;
      int rc = Ber_IndefiniteSpan(&took, data, length);
      if (rc != 0) return rc;
      content.length = took - overhead;
    }
  } else if (received != expected) {
    const BerTemplateEntry* next = entry + 1;
    if ((code & (BerId_Constructed | BerFlag_Repeated | BerFlag_Streamed)) &&
        !(next->code & BerId_Constructed) && received == (expected & ~BerId_Constructed)) {
      // The primitive alternative of the expected constructed identifier: the next entry
      // decodes this same element.
      stream = nullptr;
      DecodeCall sub{next, call.values, nullptr, 0};
      uint32_t inner = 0;
      int rc = DecodeEntry(&inner, sub, data, took);
      if (rc != 0) return rc;
    } else if (entry->code & BerFlag_Optional) {
      *consumed = positioned != nullptr ? call.offsetIn : 0;
      return 0;
    } else {
      return TK_ERR_BAD_DATA;
    }
  } else if (received & BerId_Constructed) {
    if (!SpanHasSlots(entry, call.values)) {
      // Nothing inside is asked for: the element is taken whole.
      stream = nullptr;
      if (indefinite) {
        int rc = Ber_IndefiniteSpan(&took, data, length);
        if (rc != 0) return rc;
        content.length = took - overhead;
      }
    } else if (stream != nullptr) {
      uint32_t end = 0;
      int rc = DecodeChildrenStreamed(&end, call, headerLength);
      if (rc != 0) return rc;
      took = end;
      content.length = end - overhead;
      // The buffer may have moved in a refill; an element whose octets are no longer in the
      // buffer (its pieces went window by window) cannot be stored.
      if (slot != nullptr && static_cast<uint64_t>(startInBuffer) + took > positioned->filled)
        return TK_ERR_INVALID;
      data = positioned->buffer + startInBuffer;
      content.data = data + headerLength;
    } else {
      uint32_t bound = content.length;
      if (indefinite) {
        if (length < overhead) return TK_ERR_BAD_DATA;
        bound = length - overhead;
      }
      uint32_t offset = 0;
      int rc = DecodeChildren(&offset, DecodeCall{entry, call.values, nullptr, 0}, content.data,
                              bound, indefinite);
      if (rc != 0) return rc;
      if (indefinite) {
        took = overhead + offset;
        content.length = offset;
      }
    }
  }
  report(took);
  return StoreElement(entry, slot, received, data, took, content.data, content.length);
}

}  // namespace

// Decodes the element at data as the entry and its span describe; *consumed receives its
// total length, 0 when the entry is absent. 0 or a toolkit code.
int Ber_DecodeTemplate(uint32_t* consumed, const BerTemplateEntry* entry, void* const* values,
                       const uint8_t* data, uint32_t length, BerInputStream* stream) {
  uint32_t local = 0;
  DecodeCall call{entry, values, stream, 0};
  int rc = DecodeEntry(&local, call, data, length);
  if (consumed != nullptr) *consumed = rc == 0 ? local : 0;
  return rc;
}

// Ber_DecodeTemplate without a stream; on success *consumed (when given) receives the
// element's total length.
int Ber_DecodeBuffer(uint32_t* consumed, const BerTemplateEntry* templ, void* const* values,
                     const uint8_t* data, uint32_t length) {
  uint32_t local = 0;
  int rc = Ber_DecodeTemplate(&local, templ, values, data, length, nullptr);
  if (rc == 0 && consumed != nullptr) *consumed = local;
  return rc;
}
