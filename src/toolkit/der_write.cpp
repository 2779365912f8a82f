// DER template encoder: measuring a finished item list and writing it backwards into one
// output buffer, DER headers, and the order of SET members.
#include "common/byte_cursor.h"
#include "toolkit/der_encoder.h"

namespace {

// Most continuation octets of a high-tag-number identifier that a header writes.
constexpr uint32_t ContinuationMax = 5;

// True for the open item of a constructed element.
bool IsOpen(const BerItem* item) {
  return item->data == &MarkerBytes[MARKER_OPEN_ITEM] && item->length == 0;
}
// True for an END item.
bool IsEnd(const BerItem* item) { return (item->code & 0xFF) == BerCode_End; }
// True for an item that a further piece of the same element follows.
bool IsPiece(const BerItem* item) { return (item->code & BerFlag_Pieces) != 0; }
// True for raw octets written without identifier and length.
bool IsRaw(const BerItem* item) { return (item->code & 0xFF) == BerCode_Raw; }

// The number of identifier octets: 1, plus the continuation of a high-tag-number form.
uint32_t IdentifierOctets(uint32_t identifier, const uint8_t* continuation) {
  if ((identifier & BerId_HighTag) != BerId_HighTag || continuation == nullptr) return 1;
  uint32_t count = 0;
  while (count < ContinuationMax && (continuation[count] & 0x80)) ++count;
  return 1 + (count < ContinuationMax ? count + 1 : count);
}

// The header size for an identifier and a content length.
uint32_t HeaderSize(uint32_t identifier, const uint8_t* continuation, uint32_t contentLength) {
  uint32_t size = 0;
  Der_EncodeHeader(nullptr, &size, 0, identifier, continuation, nullptr, contentLength);
  return size;
}

}  // namespace

int Der_EncodeHeader(uint8_t* destination, uint32_t* size, uint32_t room, uint32_t identifier,
                     const uint8_t* continuation, const uint8_t* content,
                     uint32_t contentLength) {
  uint32_t identifierOctets = IdentifierOctets(identifier, continuation);
  uint32_t lengthOctets = contentLength < 0x80 ? 1 : contentLength < 0x100 ? 2 : 3;
  uint64_t total = static_cast<uint64_t>(identifierOctets) + lengthOctets +
                   (content != nullptr ? contentLength : 0);
  *size = static_cast<uint32_t>(total);
  if (destination == nullptr) return 0;
  if (room < total) return DerHeader_NoRoom;
  uint8_t* out = destination;
  *out++ = static_cast<uint8_t>(identifier);
  if (identifierOctets > 1) {
    Mem_Copy(out, continuation, identifierOctets - 1);
    out += identifierOctets - 1;
  }
  if (lengthOctets == 1) {
    *out++ = static_cast<uint8_t>(contentLength);
  } else if (lengthOctets == 2) {
    *out++ = 0x81;
    *out++ = static_cast<uint8_t>(contentLength);
  } else {
    *out++ = 0x82;
    *out++ = static_cast<uint8_t>(contentLength >> 8);
    *out++ = static_cast<uint8_t>(contentLength);
  }
  if (content != nullptr) Mem_Copy(out, content, contentLength);
  return 0;
}

int BerEncoder_MeasureItems(uint32_t* size, uint32_t* itemCount, BerItem* const* items,
                            uint32_t available) {
  if (available == 0) return TK_ERR_INVALID;
  uint32_t sum = 0;
  if (IsOpen(items[0])) {
    uint32_t i = 1;
    for (;;) {
      if (i >= available) return TK_ERR_INVALID;
      if (IsEnd(items[i])) break;
      uint32_t childSize = 0, childCount = 0;
      int rc = BerEncoder_MeasureItems(&childSize, &childCount, items + i, available - i);
      if (rc != 0) return rc;
      sum += childSize;
      if (sum > BerEncodingMax) return TK_ERR_TOO_LONG;
      i += childCount;
    }
    *itemCount = i + 1;
    sum += HeaderSize(items[0]->code, items[0]->continuation, sum);
    if (sum > BerEncodingMax) return TK_ERR_TOO_LONG;
    *size = sum;
    return 0;
  }
  uint32_t i = 0;
  for (;;) {
    sum += items[i]->length;
    if (sum > BerEncodingMax) return TK_ERR_TOO_LONG;
    if (!IsPiece(items[i])) break;
    if (++i >= available) return TK_ERR_INVALID;
  }
  *itemCount = i + 1;
  if (!IsRaw(items[i])) {
    sum += HeaderSize(items[0]->code, items[0]->continuation, sum);
    if (sum > BerEncodingMax) return TK_ERR_TOO_LONG;
  }
  *size = sum;
  return 0;
}

int Der_WriteItems(uint8_t* base, uint32_t* written, uint32_t end, uint32_t* itemCount,
                   BerItem* const* items, uint32_t last) {
  uint32_t w = 0;
  if (IsEnd(items[last])) {
    bool sorted = items[last]->data == &MarkerBytes[MARKER_SORT];
    uint32_t j = last;
    for (;;) {
      if (j == 0) return TK_ERR_INVALID;
      --j;
      if (IsOpen(items[j])) break;
      uint32_t s = 0, count = 0;
      int rc = Der_WriteItems(base, &s, end - w, &count, items, j);
      if (rc != 0) return rc;
      if (sorted) {
        uint32_t position = 0;
        uint8_t* child = base + (end - w - s);
        rc = Der_SetOfPosition(&position, child, s, base + (end - w), w);
        if (rc != 0) return rc;
        if (position != 0) {
          Mem_Move(child, base + (end - w), position);
          rc = Der_WriteItems(base, &s, end - w + position, &count, items, j);
          if (rc != 0) return rc;
        }
      }
      w += s;
      if (count > j + 1) return TK_ERR_INVALID;
      j = j + 1 - count;
    }
    uint32_t header = HeaderSize(items[j]->code, items[j]->continuation, w);
    if (header + w > end) return TK_ERR_INVALID;
    Der_EncodeHeader(base + (end - w - header), &header, header, items[j]->code,
                     items[j]->continuation, nullptr, w);
    *itemCount = last - j + 1;
    *written = w + header;
    return 0;
  }
  uint32_t i = last;
  for (;;) {
    const BerItem* piece = items[i];
    if (piece->length > end - w) return TK_ERR_INVALID;
    Mem_Copy(base + (end - w - piece->length), piece->data, piece->length);
    w += piece->length;
    if (i == 0 || !IsPiece(items[i - 1])) break;
    --i;
  }
  *itemCount = last - i + 1;
  if (!IsRaw(items[i])) {
    uint32_t header = HeaderSize(items[i]->code, items[i]->continuation, w);
    if (header + w > end) return TK_ERR_INVALID;
    Der_EncodeHeader(base + (end - w - header), &header, header, items[i]->code,
                     items[i]->continuation, nullptr, w);
    w += header;
  }
  *written = w;
  return 0;
}

int Der_SetOfPosition(uint32_t* position, const uint8_t* element, uint32_t elementLength,
                      const uint8_t* sorted, uint32_t sortedLength) {
  ByteCursor cursor = Cursor_Make(sorted, sortedLength);
  while (cursor.left > 0) {
    uint32_t total = 0, identifier = 0, last = 0;
    Item content{nullptr, 0};
    if (Ber_DecodeHeader(&total, &identifier, &last, &content, cursor.data,
                         static_cast<uint32_t>(cursor.left)) != 0 ||
        total == 0)
      return TK_ERR_BAD_DATA;
    uint32_t shorter = elementLength < total ? elementLength : total;
    int order = Mem_Compare(element, cursor.data, shorter);
    if (order < 0 || (order == 0 && elementLength < total)) {
      *position = static_cast<uint32_t>(Cursor_Offset(&cursor, sorted));
      return 0;
    }
    Cursor_Skip(&cursor, total);
  }
  *position = sortedLength;
  return 0;
}
