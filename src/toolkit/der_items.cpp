// DER template encoder: the encoder's item list (appending items and owned copies, opening
// constructed elements) and its release.
#include "toolkit/der_encoder.h"

namespace {

// The checks every appended item passes first; 0, 520 or 537.
int CheckItem(uint32_t length, uint32_t code, const uint8_t* continuation) {
  // A high-tag identifier does not hold the tag number itself, so the continuation octets are
  // required.
  if ((code & BerId_HighTag) == BerId_HighTag && continuation == nullptr) return TK_ERR_INVALID;
  if (length > BerEncodingMax) return TK_ERR_TOO_LONG;
  return 0;
}

// Adds BerItemsStep item records; 0, 537 beyond BerItemsMax, or 518 (the items already in the
// list stay owned by the encoder).
int GrowItems(BerEncoder* encoder) {
  // Capacity goes 0, 10, 20 and so on up to exactly 4090; the next step would want 4100 and is
  // refused.
  uint32_t wanted = encoder->itemCapacity + BerItemsStep;
  if (wanted > BerItemsMax) return TK_ERR_TOO_LONG;
  // A new slot array rather than a reallocation, so that a failure loses no record.
  BerItem** slots = static_cast<BerItem**>(Mem_Alloc(wanted * sizeof(BerItem*)));
  if (slots == nullptr) return TK_ERR_NO_MEMORY;
  // Only the pointers move; the records stay where they are, so a BerItem pointer held across
  // growth remains valid.
  Mem_Copy(slots, encoder->items, encoder->itemCapacity * sizeof(BerItem*));
  Mem_Free(encoder->items);
  encoder->items = slots;
  // Capacity rises with each record allocated, so after a failure halfway it still counts exactly
  // the records that BerEncoder_Release must free.
  while (encoder->itemCapacity < wanted) {
    BerItem* record = static_cast<BerItem*>(Mem_Alloc(sizeof(BerItem)));
    if (record == nullptr) return TK_ERR_NO_MEMORY;
    encoder->items[encoder->itemCapacity++] = record;
  }
  return 0;
}

}  // namespace

void BerEncoder_Init(BerEncoder* encoder, BerSink* sink) {
  MemList_Init(&encoder->copies);
  encoder->itemCount = 0;
  encoder->itemCapacity = 0;
  encoder->items = nullptr;
  encoder->output = nullptr;
  encoder->outputSize = 0;
  encoder->sink = sink;
}

void BerEncoder_Release(BerEncoder* encoder) {
  if (encoder->output != nullptr) {
    Mem_Clear(encoder->output, encoder->outputSize);
    Mem_Free(encoder->output);
  }
  encoder->output = nullptr;
  encoder->outputSize = 0;
  // Runs to the capacity, not the count, because FinishList resets the count and keeps the records
  // for reuse.
  for (uint32_t i = 0; i < encoder->itemCapacity; ++i) Mem_Free(encoder->items[i]);
  Mem_Free(encoder->items);
  encoder->items = nullptr;
  encoder->itemCapacity = encoder->itemCount = 0;
  MemList_Release(&encoder->copies);
  // MemList_Release also runs between elements and leaves the entries array in place, so the array
  // is freed separately here.
  Mem_Free(encoder->copies.entries);
  MemList_Init(&encoder->copies);
}

int BerEncoder_AppendItem(BerEncoder* encoder, const uint8_t* data, uint32_t length,
                          uint32_t code, const uint8_t* continuation) {
  int rc = CheckItem(length, code, continuation);
  if (rc != 0) return rc;
  if (encoder->itemCount >= encoder->itemCapacity) {
    rc = GrowItems(encoder);
    if (rc != 0) return rc;
  }
  *encoder->items[encoder->itemCount++] = BerItem{data, length, code, continuation};
  return 0;
}

int BerEncoder_AppendCopy(BerEncoder* encoder, const uint8_t* data, uint32_t length,
                          uint32_t code, const uint8_t* continuation) {
  // Checked before copying, so a rejected item leaves no copy behind.
  int rc = CheckItem(length, code, continuation);
  if (rc != 0) return rc;
  if (length == 0) return BerEncoder_AppendItem(encoder, data, 0, code, continuation);
  void* copy = nullptr;
  // The copy lets a handler pass a local variable, as Ber_EncodeBitString does with its
  // unused-bits octet, although the list is written after the handler returns. If the append below
  // fails, the copy still belongs to the encoder's list.
  rc = MemList_CopyBytes(&encoder->copies, &copy, data, length);
  if (rc != 0) return rc;
  return BerEncoder_AppendItem(encoder, static_cast<const uint8_t*>(copy), length, code,
                               continuation);
}

int BerEncoder_OpenConstructed(BerEncoder* encoder, uint32_t identifier,
                               const BerTemplateEntry* entry) {
  uint32_t span = 0;
  BerTemplate_Span(&span, entry);
  for (uint32_t i = 0; i < span; ++i) {
    // One streamed entry anywhere in the span, the entry itself included, rules out a definite
    // length, since the content is delivered in parts before its size is known.
    if (entry[i].code & BerFlag_Streamed) {
      // 0x80 is the indefinite-length octet, so a SEQUENCE starts with 30 80. No item is appended:
      // in an empty list each child then finishes and delivers itself, and the closing END item
      // stands alone, which FinishList turns into the end-of-contents octets.
      uint8_t header[2] = {static_cast<uint8_t>(identifier), 0x80};
      return encoder->sink->ops->write(encoder->sink, header, 2);
    }
  }
  return BerEncoder_AppendItem(encoder, &MarkerBytes[MARKER_OPEN_ITEM], 0, identifier, nullptr);
}
