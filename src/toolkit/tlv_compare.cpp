// TLV codec: comparing elements by identifier and content octets.
#include "toolkit/tlv_codec.h"

int Tlv_CompareParsed(const TlvElement* a, const TlvElement* b) {
  uint32_t identifierA = 0, identifierB = 0;
  if (Tlv_ParseIdentifier(a, nullptr, 0, &identifierA) != 0 ||
      Tlv_ParseIdentifier(b, nullptr, 0, &identifierB) != 0)
    return 0;
  // Equal lengths are settled first, because each Mem_Compare below takes one length for both
  // sides.
  if (identifierA != identifierB || a->contentLength != b->contentLength) return 0;
  if (Mem_Compare(a->identifier, b->identifier, identifierA) != 0) return 0;
  if (Mem_Compare(a->content, b->content, a->contentLength) != 0) return 0;
  return 1;
}

int Tlv_Compare(const uint8_t* a, uint32_t lengthA, const uint8_t* b, uint32_t lengthB) {
  TlvElement elementA, elementB;
  if (Tlv_Parse(&elementA, a, lengthA) != 0 || Tlv_Parse(&elementB, b, lengthB) != 0) return -1;
  // The sense flips here: a match is 1 from Tlv_CompareParsed but 0 for this function's callers,
  // which leaves -1 for input that does not parse.
  return Tlv_CompareParsed(&elementA, &elementB) == 1 ? 0 : 1;
}

int Tlv_Equal(const uint8_t* a, const uint8_t* b) {
  // A malformed element measures as 0, fails the parse at that length and so yields -1.
  return Tlv_Compare(a, Tlv_EncodedLength(a), b, Tlv_EncodedLength(b));
}
