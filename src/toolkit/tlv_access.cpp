// TLV codec: accessors for a parsed element's identifier and content, and Item setters.
#include "toolkit/tlv_codec.h"

const uint8_t* Tlv_GetIdentifier(const TlvElement* element, uint8_t* destination,
                                 uint32_t* length) {
  uint32_t identifierLength = 0;
  // Null data makes the parser measure the stored identifier within its stored available count. An
  // element without an identifier passes too, with length 0 and a null return.
  if (Tlv_ParseIdentifier(element, nullptr, 0, &identifierLength) != 0) return nullptr;
  if (destination != nullptr && *length >= identifierLength)
    Mem_Copy(destination, element->identifier, identifierLength);
  *length = identifierLength;
  return element->identifier;
}

const uint8_t* Tlv_GetContentCopy(const TlvElement* element, uint8_t* destination,
                                  uint32_t* length) {
  const uint8_t* result = element->content;
  // All or nothing: 12 content octets with a room of 10 copy nothing, and the caller gets the
  // content pointer and 12.
  if (element->content != nullptr && destination != nullptr && *length >= element->contentLength) {
    Mem_Copy(destination, element->content, element->contentLength);
    result = destination;
  }
  *length = element->contentLength;
  return result;
}

int TlvElement_SetContent(TlvElement* element, const uint8_t* content, uint32_t length) {
  element->content = content;
  element->contentLength = length;
  return 0;
}

int Item_Set(Item* item, const uint8_t* data, uint32_t length) {
  item->data = data;
  item->length = length;
  return 0;
}

int Tlv_GetContentWithin(const uint8_t* data, uint32_t available, Item* item) {
  TlvElement element;
  if (Tlv_Parse(&element, data, available) != 0) return -1;
  // The Item's length serves as capacity on the way in. A buffer that is too small still gives 0,
  // so callers compare the new length with their capacity.
  uint32_t length = item->length;
  // The Item's pointer is the caller's writable buffer.
  Tlv_GetContentCopy(&element, const_cast<uint8_t*>(item->data), &length);
  item->length = length;
  return 0;
}

int Tlv_GetContent(const uint8_t* data, Item* item) {
  // Malformed data measures as 0, and the parse then fails for lack of a length octet.
  return Tlv_GetContentWithin(data, Tlv_EncodedLength(data), item);
}
