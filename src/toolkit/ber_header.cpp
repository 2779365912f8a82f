// BER template decoder: element headers (identifier and length octets) and the span of
// indefinite-length elements.
#include "common/byte_cursor.h"
#include "toolkit/ber_template.h"

namespace {

// Ber_IndefiniteSpan at a nesting depth of indefinite lengths; 0 or 524.
int IndefiniteSpanAt(uint32_t* total, const uint8_t* data, uint32_t length, uint32_t depth) {
  uint32_t elementTotal = 0, identifier = 0, last = 0;
  Item content{nullptr, 0};
  if (Ber_DecodeHeader(&elementTotal, &identifier, &last, &content, data, length) != 0)
    return TK_ERR_BAD_DATA;
  if (elementTotal != 0) {
    *total = elementTotal;
    return 0;
  }
  if (depth >= BerIndefiniteDepthMax) return TK_ERR_BAD_DATA;
  uint32_t header = static_cast<uint32_t>(content.data - data);
  if (length < header + 2u) return TK_ERR_BAD_DATA;
  uint32_t room = length - (header + 2u);
  ByteCursor cursor = Cursor_Make(content.data, static_cast<size_t>(room) + 2u);
  uint32_t offset = 0;
  for (;;) {
    uint8_t first = 0, second = 0;
    Cursor_PeekAt(&cursor, 0, &first);
    Cursor_PeekAt(&cursor, 1, &second);
    if (first == 0 && second == 0) break;
    uint32_t nested = 0;
    int rc = IndefiniteSpanAt(&nested, cursor.data, room - offset, depth + 1);
    if (rc != 0) return rc;
    Cursor_Skip(&cursor, nested);
    offset += nested;
  }
  *total = header + offset + 2u;
  return 0;
}

}  // namespace

int Ber_DecodeHeader(uint32_t* total, uint32_t* identifier, uint32_t* lastIdentifierIndex,
                     Item* content, const uint8_t* data, uint32_t length) {
  ByteCursor cursor = Cursor_Make(data, length);
  uint8_t first = 0;
  if (!Cursor_Take(&cursor, &first)) return BerHeader_Truncated;
  *identifier = first;
  uint32_t last = 0;
  if ((first & BerId_HighTag) == BerId_HighTag) {
    uint8_t octet = 0x80;
    while (octet & 0x80) {
      if (!Cursor_Take(&cursor, &octet)) return BerHeader_Truncated;
      ++last;
    }
  }
  *lastIdentifierIndex = last;
  uint8_t lengthOctet = 0;
  if (!Cursor_Take(&cursor, &lengthOctet)) return BerHeader_Truncated;
  uint32_t contentLength = 0;
  if (lengthOctet < 0x80) {
    contentLength = lengthOctet;
  } else if (lengthOctet == 0x80) {
    if ((first & BerId_Constructed) == 0) return BerHeader_BadLength;
    *total = 0;
    content->data = cursor.data;
    content->length = 0;
    return 0;
  } else if (lengthOctet == 0x81 || lengthOctet == 0x82) {
    uint32_t count = lengthOctet & 0x7Fu;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t octet = 0;
      if (!Cursor_Take(&cursor, &octet)) return BerHeader_Truncated;
      contentLength = (contentLength << 8) | octet;
    }
  } else {
    return BerHeader_BadLength;
  }
  uint32_t header = static_cast<uint32_t>(Cursor_Offset(&cursor, data));
  *total = header + contentLength;
  content->data = cursor.data;
  content->length = contentLength;
  return *total > length ? BerHeader_Truncated : 0;
}

int Ber_IndefiniteSpan(uint32_t* total, const uint8_t* data, uint32_t length) {
  return IndefiniteSpanAt(total, data, length, 0);
}

void BerTemplate_Span(uint32_t* span, const BerTemplateEntry* entry) {
  uint32_t count = 0, depth = 0;
  for (const BerTemplateEntry* e = entry;; ++e) {
    ++count;
    uint32_t code = BerEntry_Code(e);
    if (e->code == BerCode_End) {
      if (depth > 0) --depth;
      if (depth == 0) break;
    } else if (BerEntry_IsGroup(code)) {
      ++depth;
    } else if ((code & BerId_Constructed) || BerEntry_IsRepeated(code)) {
      continue;  // explicit or repeated: the next entry belongs to it
    } else if (depth == 0) {
      break;  // a leaf at depth 0
    }
  }
  *span = count;
}
