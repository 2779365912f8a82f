// DER template encoder: the encode handlers (raw octets, unsigned INTEGER, BIT STRING).
#include "toolkit/der_encoder.h"

// One item with a copy of the Item's octets; nothing for no record or no data. 0 or an
// append failure.
int Ber_EncodeRaw(BerEncoder* encoder, uint32_t identifier, const uint8_t* continuation,
                  const void* value) {
  const Item* item = static_cast<const Item*>(value);
  if (item == nullptr || item->data == nullptr) return 0;
  return BerEncoder_AppendCopy(encoder, item->data, item->length, identifier, continuation);
}

// An INTEGER in minimal two's-complement form from a non-negative magnitude (most significant
// octet first); 0, 520 without a record, or an append failure.
int Ber_EncodeUnsignedInteger(BerEncoder* encoder, uint32_t identifier,
                              const uint8_t* continuation, const void* value) {
  const Item* item = static_cast<const Item*>(value);
  if (item == nullptr) return TK_ERR_INVALID;
  const uint8_t* data = item->data;
  uint32_t length = data != nullptr ? item->length : 0;
  while (length > 0 && data[0] == 0) {
    ++data;
    --length;
  }
  int rc = 0;
  if (length == 0 || data[0] >= 0x80) {
    rc = BerEncoder_AppendCopy(encoder, &MarkerBytes[MARKER_INT_PREFIX], 1,
                               identifier | BerFlag_Pieces, continuation);
    if (rc != 0) return rc;
  }
  return BerEncoder_AppendCopy(encoder, data, length, identifier, continuation);
}

// A BIT STRING: the unused-bits octet, then the data octets, the last one shifted left by the
// unused bits; 0, 520 without a record, for more than 7 unused bits or for unused bits without
// data, or an append failure.
int Ber_EncodeBitString(BerEncoder* encoder, uint32_t identifier, const uint8_t* continuation,
                        const void* value) {
  const BitStringValue* bits = static_cast<const BitStringValue*>(value);
  if (bits == nullptr) return TK_ERR_INVALID;
  uint32_t unused = bits->unusedBits;
  if (unused != 0 && (unused > 7 || bits->length == 0)) return TK_ERR_INVALID;
  uint8_t unusedOctet = static_cast<uint8_t>(unused);
  int rc = BerEncoder_AppendCopy(encoder, &unusedOctet, 1, identifier | BerFlag_Pieces,
                                 continuation);
  if (rc != 0) return rc;
  if (unused == 0) return BerEncoder_AppendCopy(encoder, bits->data, bits->length, identifier,
                                                continuation);
  if (bits->length >= 2) {
    rc = BerEncoder_AppendCopy(encoder, bits->data, bits->length - 1,
                               identifier | BerFlag_Pieces, continuation);
    if (rc != 0) return rc;
  }
  uint8_t lastOctet = static_cast<uint8_t>(bits->data[bits->length - 1] << unused);
  return BerEncoder_AppendCopy(encoder, &lastOctet, 1, identifier, continuation);
}
