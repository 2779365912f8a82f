// DER template encoder: walking a template and its value array into the item list, and
// finishing a top-level element into the sink.
#include "toolkit/der_encoder.h"

namespace {

// The SET codes whose END item asks for the children to be sorted.
bool SortsChildren(uint32_t code, uint32_t setCode) {
  constexpr uint32_t sortedSet = BerFlag_Sorted | BerFlag_Children | BerId_Constructed;
  return code == setCode || (code & sortedSet) == sortedSet;
}

// The last item of the list, or NULL when it holds fewer than after + 1 items.
BerItem* LastItemAfter(const BerEncoder* encoder, uint32_t after) {
  return encoder->itemCount > after ? encoder->items[encoder->itemCount - 1] : nullptr;
}

// True for an END item.
bool IsEndItem(const BerItem* item) { return item != nullptr && (item->code & 0xFF) == BerCode_End; }

// Appends an END item (data NULL, or the sort marker).
int AppendEnd(BerEncoder* encoder, bool sort) {
  return BerEncoder_AppendItem(encoder, sort ? &MarkerBytes[MARKER_SORT] : nullptr, 0,
                               BerCode_End, nullptr);
}

// Measures and writes the finished list into the output buffer and hands it to the sink.
int FinishList(BerEncoder* encoder) {
  if (encoder->itemCount == 0) return 0;
  if (encoder->itemCount == 1 && IsEndItem(encoder->items[0])) {
    // The close of a streamed element: its two end-of-contents octets.
    encoder->itemCount = 0;
    return encoder->sink->ops->write(encoder->sink, &MarkerBytes[MARKER_EOC_FIRST], 2);
  }
  uint32_t size = 0, count = 0;
  int rc = BerEncoder_MeasureItems(&size, &count, encoder->items, encoder->itemCount);
  if (rc != 0) return rc;
  if (encoder->outputSize < size) {
    Mem_Clear(encoder->output, encoder->outputSize);
    encoder->output = static_cast<uint8_t*>(Mem_Realloc(encoder->output, size));
    if (encoder->output == nullptr) {
      encoder->outputSize = 0;
      return TK_ERR_NO_MEMORY;
    }
    encoder->outputSize = size;
  }
  uint32_t written = 0;
  rc = Der_WriteItems(encoder->output, &written, size, &count, encoder->items,
                      encoder->itemCount - 1);
  MemList_Release(&encoder->copies);
  encoder->itemCount = 0;
  if (rc != 0) return rc;
  return encoder->sink->ops->write(encoder->sink, encoder->output, size);
}

// Encodes the children of a group entry from the next entry, stepping by spans, until END.
int EncodeChildren(BerEncoder* encoder, const BerTemplateEntry* entry,
                   const void* const* values) {
  const BerTemplateEntry* m = entry + 1;
  while (m->code != BerCode_End) {
    int rc = Ber_EncodeTemplate(encoder, m, values);
    if (rc != 0) return rc;
    uint32_t span = 0;
    BerTemplate_Span(&span, m);
    m += span;
  }
  return 0;
}

// Encodes a constructed entry that its handler or slot gave nothing for.
int EncodeConstructed(BerEncoder* encoder, const BerTemplateEntry* entry,
                      const void* const* values) {
  uint32_t code = BerEntry_Code(entry);
  uint32_t identifier = code & 0xFF;
  const void* slot = values[entry->valueIndex];
  int rc = 0;
  if (BerEntry_IsExplicit(code)) {
    rc = BerEncoder_OpenConstructed(encoder, identifier, entry);
    if (rc == 0) rc = Ber_EncodeTemplate(encoder, entry + 1, values);
    if (rc == 0) rc = AppendEnd(encoder, false);
    return rc;
  }
  if (entry[1].code == BerCode_End) return (entry->code & BerFlag_Optional) ? 0 : TK_ERR_INVALID;
  if (code & BerFlag_Repeated) {
    if (entry->encode == nullptr) return TK_ERR_INVALID;
    rc = BerEncoder_OpenConstructed(encoder, identifier, entry);
    if (rc != 0) return rc;
    for (uint32_t elements = 0;; ++elements) {
      // Every element takes at least one item, so a list that never ends hits the cap.
      if (elements > BerItemsMax) return TK_ERR_TOO_LONG;
      rc = Ber_EncodeTemplate(encoder, entry + 1, values);
      if (rc != 0) return rc;
      uint32_t afterElement = encoder->itemCount;
      rc = entry->encode(encoder, identifier, nullptr, slot);
      if (rc != 0) return rc;
      BerItem* last = LastItemAfter(encoder, afterElement);
      if (IsEndItem(last)) {
        last->data = SortsChildren(code, 0x231) ? &MarkerBytes[MARKER_SORT] : nullptr;
        return 0;
      }
    }
  }
  if (code == 0x30 || code == 0x31 || (code & BerFlag_Children)) {
    rc = BerEncoder_OpenConstructed(encoder, identifier, entry);
    if (rc == 0) rc = EncodeChildren(encoder, entry, values);
    if (rc == 0) rc = AppendEnd(encoder, SortsChildren(code, 0x31));
    return rc;
  }
  return 0;  // any other constructed code produces nothing
}

}  // namespace

int Ber_EncodeTemplate(BerEncoder* encoder, const BerTemplateEntry* entry,
                       const void* const* values) {
  uint32_t code = BerEntry_Code(entry);
  uint32_t identifier = code & 0xFF;
  const void* slot = values[entry->valueIndex];
  uint32_t start = encoder->itemCount;
  int rc = 0;
  bool appended = false;
  if (entry->encode != nullptr) {
    rc = entry->encode(encoder, identifier, nullptr, slot);
    if (rc != 0) return rc;
    appended = encoder->itemCount > start;
    if (appended && IsEndItem(LastItemAfter(encoder, start))) {
      // A lone END item: the entry becomes an empty constructed element.
      --encoder->itemCount;
      rc = BerEncoder_OpenConstructed(encoder, identifier, entry);
      if (rc == 0) rc = AppendEnd(encoder, false);
      if (rc != 0) return rc;
    }
  } else if (slot != nullptr) {
    const Item* raw = static_cast<const Item*>(slot);
    rc = BerEncoder_AppendItem(encoder, raw->data, raw->length, BerCode_Raw, nullptr);
    if (rc != 0) return rc;
    appended = true;
  }
  if (!appended) {
    if ((identifier & BerId_Constructed) == 0)
      return (entry->code & BerFlag_Optional) ? 0 : TK_ERR_INVALID;
    rc = EncodeConstructed(encoder, entry, values);
    if (rc != 0) return rc;
  }
  if (start != 0) return 0;
  return FinishList(encoder);
}
