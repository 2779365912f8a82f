// BER template decoder, buffer mode: walks a template over BER input held in a buffer and
// stores what the caller asked for into the value records. The stream mode lives in
// ber_stream_decode.cpp and hands every element that leaves the stream to this decoder.
#include "common/byte_cursor.h"
#include "toolkit/ber_decode.h"
#include "toolkit/ber_template.h"

namespace {

// Decodes the children of a constructed element held in a buffer: content..content+bound.
// Sets *offset to the octets the children took.
int DecodeChildren(uint32_t* offset, const BerTemplateEntry* entry, void* const* values,
                   const uint8_t* content, uint32_t bound, bool indefinite) {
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
    *took = 0;
    int r = BerDecoder_DecodeEntry(took, e, values, cursor.data, bound - at);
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
    rc = BerDecoder_CheckRemainingChildren(m, values);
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

}  // namespace

bool BerDecoder_SpanHasSlots(const BerTemplateEntry* entry, void* const* values) {
  uint32_t span = 0;
  BerTemplate_Span(&span, entry);
  for (uint32_t i = 1; i < span; ++i) {
    const BerTemplateEntry* e = entry + i;
    if (e->code != BerCode_End && BerDecoder_SlotOf(e, values) != nullptr) return true;
  }
  return false;
}

int BerDecoder_CheckRemainingChildren(const BerTemplateEntry* m, void* const* values) {
  while (m->code != BerCode_End) {
    if (!(m->code & BerFlag_Optional) && !BerDecoder_IsSkip(BerDecoder_SlotOf(m, values)))
      return TK_ERR_BAD_DATA;
    uint32_t span = 0;
    BerTemplate_Span(&span, m);
    m += span;
  }
  return 0;
}

int BerDecoder_StoreElement(const BerTemplateEntry* entry, void* slot, uint32_t identifier,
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

// Decodes the element at data as the entry and its span describe, without a stream.
int BerDecoder_DecodeEntry(uint32_t* consumed, const BerTemplateEntry* entry,
                           void* const* values, const uint8_t* data, uint32_t length) {
  uint32_t code = BerEntry_Code(entry);
  uint32_t expected = code & 0xFF;
  void* slot = BerDecoder_SlotOf(entry, values);
  if (BerDecoder_IsSkip(slot)) {
    *consumed = 0;
    return 0;
  }
  uint32_t total = 0, identifier = 0, last = 0;
  Item content{nullptr, 0};
  if (Ber_DecodeHeader(&total, &identifier, &last, &content, data, length) != 0)
    return TK_ERR_BAD_DATA;
  uint32_t headerLength = static_cast<uint32_t>(content.data - data);
  bool indefinite = total == 0;
  uint32_t took = total;
  uint32_t overhead = headerLength + 2u;
  uint32_t received = identifier;

  if (expected == BerCode_Any) {
    if (indefinite) {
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
      uint32_t inner = 0;
      int rc = BerDecoder_DecodeEntry(&inner, next, values, data, took);
      if (rc != 0) return rc;
    } else if (entry->code & BerFlag_Optional) {
      *consumed = 0;
      return 0;
    } else {
      return TK_ERR_BAD_DATA;
    }
  } else if (received & BerId_Constructed) {
    if (!BerDecoder_SpanHasSlots(entry, values)) {
      // Nothing inside is asked for: the element is taken whole.
      if (indefinite) {
        int rc = Ber_IndefiniteSpan(&took, data, length);
        if (rc != 0) return rc;
        content.length = took - overhead;
      }
    } else {
      uint32_t bound = content.length;
      if (indefinite) {
        if (length < overhead) return TK_ERR_BAD_DATA;
        bound = length - overhead;
      }
      uint32_t offset = 0;
      int rc = DecodeChildren(&offset, entry, values, content.data, bound, indefinite);
      if (rc != 0) return rc;
      if (indefinite) {
        took = overhead + offset;
        content.length = offset;
      }
    }
  }
  *consumed = took;
  return BerDecoder_StoreElement(entry, slot, received, data, took, content.data,
                                 content.length);
}

// Ber_DecodeTemplate without a stream; on success *consumed (when given) receives the
// element's total length.
int Ber_DecodeBuffer(uint32_t* consumed, const BerTemplateEntry* templ, void* const* values,
                     const uint8_t* data, uint32_t length) {
  uint32_t local = 0;
  int rc = BerDecoder_DecodeEntry(&local, templ, values, data, length);
  if (rc == 0 && consumed != nullptr) *consumed = local;
  return rc;
}
