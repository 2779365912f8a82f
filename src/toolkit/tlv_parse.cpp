// TLV codec: parsing and measuring one element (identifier, length octets, indefinite
// contents, BIT STRING unused-bits octet).
#include "common/byte_cursor.h"
#include "toolkit/tlv_codec.h"

namespace {

// Tag numbers above this end a high-tag-number identifier with the next octet.
constexpr uint64_t TlvTagNumberMax = 0x7FFFFFFEu;
// A universal BIT STRING identifier octet.
constexpr uint8_t TlvBitString = 0x03;

}  // namespace

int Tlv_ParseIdentifier(const TlvElement* element, const uint8_t* data, uint32_t available,
                        uint32_t* identifierLength) {
  if (data == nullptr) {
    if (element == nullptr || element->identifier == nullptr) {
      *identifierLength = 0;
      return 0;
    }
    data = element->identifier;
    available = element->available;
  }
  // No input counts as an identifier of length 0, not as a failure; Tlv_Parse then fails in
  // Tlv_ParseLength, which needs at least one octet.
  if (available == 0) {
    *identifierLength = 0;
    return 0;
  }
  ByteCursor cursor = Cursor_Make(data, available);
  uint8_t octet = 0;
  Cursor_Take(&cursor, &octet);
  // Low five bits all set announce a tag number in the octets that follow. 0x30 is complete in one
  // octet; 7F 49 takes two, as the clear top bit of 49 ends it.
  if ((octet & 0x1F) != 0x1F) {
    *identifierLength = 1;
    return 0;
  }
  uint64_t tagNumber = 0;
  for (;;) {
    if (!Cursor_Take(&cursor, &octet)) return -1;
    if ((octet & 0x80) == 0) break;
    // The 64-bit value cannot overflow, because the loop stops as soon as it passes
    // TlvTagNumberMax.
    tagNumber = (tagNumber << 7) | (octet & 0x7F);
    if (tagNumber > TlvTagNumberMax) {
      // The identifier is taken to end with the next octet, which is not examined.
      if (!Cursor_Skip(&cursor, 1)) return -1;
      break;
    }
  }
  *identifierLength = static_cast<uint32_t>(Cursor_Offset(&cursor, data));
  return 0;
}

int Tlv_LengthFieldSize(const uint8_t* lengthOctets, uint32_t available, uint32_t* size) {
  if (available == 0) {
    *size = 1;
    return 0;
  }
  uint8_t first = lengthOctets[0];
  // 0x80 announces no further octets and counts as 1, like the short form; 0x82 gives 3.
  uint32_t count = first <= 0x80 ? 1u : 1u + (first & 0x7Fu);
  if (count > available) return -1;
  *size = count;
  return 0;
}

int Tlv_ParseLength(TlvElement* element, const uint8_t* lengthOctets, uint32_t available,
                    uint32_t* contentLength) {
  ByteCursor cursor = Cursor_Make(lengthOctets, available);
  uint8_t first = 0;
  if (!Cursor_Take(&cursor, &first)) return -1;
  uint32_t length = 0;
  if (first < 0x80) {
    length = first;
  } else if (first == 0x80) {
    // The scan begins behind the 0x80 octet, so the length it returns covers the members and the
    // closing 00 00.
    if (Tlv_ScanIndefinite(element, cursor.data, static_cast<uint32_t>(cursor.left), &length) !=
        0)
      return -1;
  } else {
    uint32_t count = first & 0x7Fu;
    // Four octets fill the 32-bit length exactly, so the shift below loses no bits. Leading zeros
    // are accepted: 82 00 05 gives 5.
    if (count > TlvLengthOctetsMax) return -1;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t octet = 0;
      if (!Cursor_Take(&cursor, &octet)) return -1;
      length = (length << 8) | octet;
    }
  }
  // At least one available octet was the length field, so the content must be strictly shorter:
  // with 5 available, 4 passes and 5 does not. For long forms this is only a coarse bound, and
  // Tlv_Parse checks the exact sum.
  if (length >= available) return -1;
  *contentLength = length;
  return 0;
}

int Tlv_ScanIndefinite(TlvElement* element, const uint8_t* data, uint32_t available,
                       uint32_t* length) {
  if (element != nullptr) element->indefinite = 1;
  ByteCursor cursor = Cursor_Make(data, available);
  // Counts the nested indefinite members still open, which takes the place of recursion.
  uint64_t depth = 0;
  for (;;) {
    if (cursor.left == 0) return -1;
    uint8_t first = 0, second = 0;
    // Only pairs at a member boundary are seen here, since definite members are skipped whole;
    // zeros inside their content cannot end the scan.
    if (Cursor_PeekAt(&cursor, 0, &first) && Cursor_PeekAt(&cursor, 1, &second) && first == 0 &&
        second == 0) {
      Cursor_Skip(&cursor, 2);
      // For 30 80 00 00 00 00 the depth rises to 1, the first pair brings it back to 0 and the
      // second ends the scan with length 6.
      if (depth == 0) break;
      --depth;
      continue;
    }
    uint32_t identifierLength = 0;
    if (Tlv_ParseIdentifier(nullptr, cursor.data, static_cast<uint32_t>(cursor.left),
                            &identifierLength) != 0)
      return -1;
    uint8_t lengthOctet = 0;
    if (!Cursor_PeekAt(&cursor, identifierLength, &lengthOctet)) return -1;
    // Handling 0x80 here means Tlv_ParseLength below never meets it and so never calls back into
    // this function.
    if (lengthOctet == 0x80) {
      Cursor_Skip(&cursor, identifierLength + 1u);
      ++depth;
      continue;
    }
    Cursor_Skip(&cursor, identifierLength);
    uint32_t memberLength = 0, fieldSize = 0;
    uint32_t room = static_cast<uint32_t>(cursor.left);
    if (Tlv_ParseLength(element, cursor.data, room, &memberLength) != 0 ||
        Tlv_LengthFieldSize(cursor.data, room, &fieldSize) != 0)
      return -1;
    if (!Cursor_Skip(&cursor, static_cast<size_t>(fieldSize) + memberLength)) return -1;
  }
  *length = static_cast<uint32_t>(Cursor_Offset(&cursor, data));
  return 0;
}

int Tlv_Parse(TlvElement* element, const uint8_t* data, uint32_t available) {
  // Cleared first because the scan only ever sets it, and the field size below depends on it.
  // After a failure the element may be partly filled.
  element->indefinite = 0;
  if (data == nullptr) {
    element->identifier = nullptr;
    element->available = 0;
    element->content = nullptr;
    element->contentLength = 0;
    return 0;
  }
  uint32_t identifierLength = 0;
  if (Tlv_ParseIdentifier(nullptr, data, available, &identifierLength) != 0) return -1;
  element->identifier = data;
  element->available = available;
  const uint8_t* lengthOctets = data + identifierLength;
  uint32_t lengthRoom = available - identifierLength;
  uint32_t contentLength = 0;
  if (Tlv_ParseLength(element, lengthOctets, lengthRoom, &contentLength) != 0) return -1;
  uint32_t fieldSize = 1;
  if (element->indefinite == 0 && Tlv_LengthFieldSize(lengthOctets, lengthRoom, &fieldSize) != 0)
    return -1;
  uint64_t header = static_cast<uint64_t>(identifierLength) + fieldSize;
  // The exact bound, in 64 bits so that a large length cannot wrap past it.
  if (header + contentLength > available) return -1;
  ByteCursor cursor = Cursor_Make(data, available);
  uint8_t identifierOctet = 0;
  Cursor_PeekAt(&cursor, 0, &identifierOctet);
  Cursor_Skip(&cursor, header);
  if (identifierOctet == TlvBitString) {
    // A primitive BIT STRING: skip the unused-bits octet, which must say 0 to 7. A
    // constructed one (0x23) holds nested segments and has no such octet of its own.
    uint8_t unused = 0;
    // The test on contentLength refuses 03 00, where the octet just taken would lie outside the
    // element. 03 02 00 FF leaves one content octet, FF.
    if (!Cursor_Take(&cursor, &unused) || unused > 7 || contentLength < 1) return -1;
    --contentLength;
  }
  element->content = cursor.data;
  element->contentLength = contentLength;
  return 0;
}

int Tlv_TotalLength(const TlvElement* element, uint32_t* total) {
  uint32_t identifierLength = 0;
  // Also refuses the empty element that Tlv_Parse makes from null data, so such data measures as
  // 0.
  if (Tlv_ParseIdentifier(element, nullptr, 0, &identifierLength) != 0 ||
      identifierLength >= element->available)
    return -1;
  uint32_t fieldSize = 0;
  uint64_t room = static_cast<uint64_t>(element->contentLength) + 1;
  if (room > TlvNoLimit) room = TlvNoLimit;
  if (Tlv_LengthFieldSize(element->identifier + identifierLength, static_cast<uint32_t>(room),
                          &fieldSize) != 0)
    return -1;
  uint64_t sum = static_cast<uint64_t>(identifierLength) + fieldSize + element->contentLength;
  // Adds back the unused-bits octet that Tlv_Parse took off: 03 02 00 FF has contentLength 1 and
  // totals 4.
  if (element->identifier[0] == TlvBitString) ++sum;
  if (sum > TlvNoLimit) return -1;
  *total = static_cast<uint32_t>(sum);
  return 0;
}

uint32_t Tlv_EncodedLengthWithin(const uint8_t* data, uint32_t available) {
  TlvElement element;
  uint32_t total = 0;
  // Zero is free to mean failure, as a parsed element has at least an identifier and a length
  // octet.
  if (Tlv_Parse(&element, data, available) != 0 || Tlv_TotalLength(&element, &total) != 0)
    return 0;
  return total;
}

uint32_t Tlv_EncodedLength(const uint8_t* data) {
  // Without a limit only the encoding itself bounds the reads, so the caller must hold the
  // complete element in memory.
  return Tlv_EncodedLengthWithin(data, TlvNoLimit);
}
