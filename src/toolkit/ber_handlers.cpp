// BER template decoder: the decode handlers that turn one element into a value record.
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
  if (element->contentLength == 0 || element->content[0] >= 0x80) return TK_ERR_BAD_DATA;
  const uint8_t* data = element->content;
  uint32_t length = element->contentLength;
  while (length > 0 && data[0] == 0) {
    ++data;
    --length;
  }
  Item* item = static_cast<Item*>(value);
  item->data = data;
  item->length = length;
  return 0;
}

// A BIT STRING's data octets and unused-bits count into a BitStringValue; 0, or 524 for an
// empty content, more than 7 unused bits, or unused bits without data. The last data octet is
// handed over as stored.
int Ber_DecodeBitString(BerElement* element, void* value) {
  if (element->contentLength == 0) return TK_ERR_BAD_DATA;
  uint32_t unused = element->content[0];
  if (unused > 7) return TK_ERR_BAD_DATA;
  if (unused != 0 && element->contentLength < 2) return TK_ERR_BAD_DATA;
  BitStringValue* bits = static_cast<BitStringValue*>(value);
  bits->data = element->content + 1;
  bits->length = element->contentLength - 1;
  bits->unusedBits = unused;
  return 0;
}
