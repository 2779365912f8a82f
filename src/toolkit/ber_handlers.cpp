// BER template decoder: the decode handlers that turn one element into a value record.
#include "common/byte_cursor.h"
#include "toolkit/ber_template.h"

// The content octets into an Item; 0.
int Ber_DecodeCopy(BerElement* element, void* value) {
  Item* item = static_cast<Item*>(value);
  item->data = element->content;
  item->length = element->contentLength;
  return 0;
}

// A non-negative INTEGER's magnitude without leading zero octets into an Item; 0, or 524 for
// an empty or negative INTEGER.
int Ber_DecodeUnsignedInteger(BerElement* element, void* value) {
  ByteCursor cursor = Cursor_Make(element->content, element->contentLength);
  uint8_t octet = 0;
  if (!Cursor_PeekAt(&cursor, 0, &octet) || octet >= 0x80) return TK_ERR_BAD_DATA;
  while (Cursor_PeekAt(&cursor, 0, &octet) && octet == 0) Cursor_Skip(&cursor, 1);
  Item* item = static_cast<Item*>(value);
  item->data = cursor.data;
  item->length = static_cast<uint32_t>(cursor.left);
  return 0;
}

// A BIT STRING's data octets and unused-bits count into a BitStringValue; 0, or 524 for an
// empty content, more than 7 unused bits, or unused bits without data. The last data octet is
// handed over as stored.
int Ber_DecodeBitString(BerElement* element, void* value) {
  ByteCursor cursor = Cursor_Make(element->content, element->contentLength);
  uint8_t unused = 0;
  if (!Cursor_Take(&cursor, &unused) || unused > 7) return TK_ERR_BAD_DATA;
  if (unused != 0 && cursor.left == 0) return TK_ERR_BAD_DATA;
  BitStringValue* bits = static_cast<BitStringValue*>(value);
  bits->data = cursor.data;
  bits->length = static_cast<uint32_t>(cursor.left);
  bits->unusedBits = unused;
  return 0;
}
