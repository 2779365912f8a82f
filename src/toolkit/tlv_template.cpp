// TLV codec: walking the members of a constructed element along a template, handing each
// member back pointing into the input or copied into the caller's buffers.
#include "common/byte_cursor.h"
#include "toolkit/tlv_codec.h"

namespace {

// How a member is taken into its slot: the whole encoding or the content.
using TlvTakeFn = void (*)(Item* slot, const uint8_t* data, uint32_t length);

// Takes a member by pointing the slot at it.
void TakePointing(Item* slot, const uint8_t* data, uint32_t length) {
  Item_Set(slot, data, length);
}

// Takes a member by copying it into the slot's buffer when the capacity suffices; the slot's
// length becomes the size the member needs, its pointer never changes.
void TakeCopying(Item* slot, const uint8_t* data, uint32_t length) {
  if (slot->data != nullptr && slot->length >= length)
    Mem_Copy(const_cast<uint8_t*>(slot->data), data, length);
  slot->length = length;
}

// Whether a member's identifier octet matches an entry's tag. A context-specific primitive
// tag also matches its constructed form, which BER allows for an implicitly tagged string.
bool TagMatches(uint8_t tag, uint8_t memberTag) {
  if (memberTag == tag) return true;
  bool contextPrimitive = (tag & 0xE0u) == 0x80u;
  return contextPrimitive && memberTag == (tag | 0x20u);
}

// Resets the cursor of a template walk.
void ResetCursor(int32_t* cursor, const TlvTemplateEntry* templ) {
  TlvTemplate_Next(nullptr, nullptr, nullptr, cursor, templ);
}

// The walk shared by both decoders; take decides what a member's slot receives.
int DecodeMembers(const TlvTemplateEntry* templ, Item* slots, int32_t* cursor,
                  const uint8_t* data, uint32_t available, TlvTakeFn take) {
  TlvElement outer;
  if (Tlv_Parse(&outer, data, available) != 0) return -1;
  ResetCursor(cursor, templ);
  int32_t optional = 0;
  uint8_t tag = 0;
  uint8_t outerTag = 0;
  if (outer.contentLength == 0) {
    // Empty content: every entry is absent, and the outer identifier is not looked at when
    // they are all optional.
    for (;;) {
      Item* slot = TlvTemplate_Next(slots, &optional, &tag, cursor, templ);
      if (slot == nullptr) break;
      slot->length = 0;
      if (optional == TlvMandatory) return -1;
    }
    return 0;
  }
  while (TlvTemplate_Next(slots, &optional, &outerTag, cursor, templ) != nullptr) {
  }
  ResetCursor(cursor, templ);
  if (outer.identifier[0] != outerTag) return -1;

  // An indefinite content ends with its end-of-contents octets, which are never a member.
  uint32_t membersLength = outer.contentLength;
  if (outer.indefinite != 0) membersLength -= 2u;
  ByteCursor members = Cursor_Make(outer.content, membersLength);
  for (;;) {
    Item* slot = TlvTemplate_Next(slots, &optional, &tag, cursor, templ);
    if (slot == nullptr) break;
    if (members.left == 0) {
      slot->length = 0;
      if (optional == TlvMandatory) return -1;
      continue;
    }
    TlvElement member;
    uint32_t total = 0;
    if (Tlv_Parse(&member, members.data, static_cast<uint32_t>(members.left)) != 0 ||
        Tlv_TotalLength(&member, &total) != 0)
      return -1;
    uint8_t memberTag = member.identifier[0];
    if (tag != 0 && !TagMatches(tag, memberTag)) {
      if (optional != TlvMandatory) {
        slot->length = 0;  // absent: the same member is offered to the next entry
        continue;
      }
      return 1;
    }
    if (tag == 0)
      take(slot, members.data, total);
    else
      take(slot, member.content, member.contentLength);
    if (!Cursor_Skip(&members, total)) return -1;
  }
  return 0;  // members after the last entry are ignored
}

}  // namespace

Item* TlvTemplate_Next(Item* slots, int32_t* optional, uint8_t* tag, int32_t* cursor,
                       const TlvTemplateEntry* templ) {
  if (slots == nullptr) {
    if (optional == nullptr && tag == nullptr) *cursor = 0;
    return nullptr;
  }
  if (*cursor == -1) return nullptr;
  const TlvTemplateEntry* entry = &templ[*cursor];
  if (entry->optional == TlvEnd) {
    if (optional != nullptr) *optional = 0;
    *cursor = -1;
    if (tag != nullptr) *tag = entry->tag;
    return nullptr;
  }
  if (optional != nullptr) *optional = entry->optional;
  if (tag != nullptr) *tag = entry->tag;
  ++*cursor;
  return &slots[entry->slot];
}

int TlvTemplate_Decode(const TlvTemplateEntry* templ, Item* slots, int32_t* cursor,
                       const uint8_t* data, uint32_t available) {
  return DecodeMembers(templ, slots, cursor, data, available, TakePointing);
}

int TlvTemplate_DecodeWithin(const uint8_t* data, uint32_t available, Item* slots,
                             const TlvTemplateEntry* templ) {
  int32_t cursor = 0;
  return TlvTemplate_Decode(templ, slots, &cursor, data, available);
}

int TlvTemplate_DecodeAt(const uint8_t* data, Item* slots, const TlvTemplateEntry* templ) {
  return TlvTemplate_DecodeWithin(data, Tlv_EncodedLength(data), slots, templ);
}

int TlvTemplate_DecodeCopy(const TlvTemplateEntry* templ, Item* slots, int32_t* cursor,
                           const uint8_t* data, uint32_t available) {
  return DecodeMembers(templ, slots, cursor, data, available, TakeCopying);
}

int TlvTemplate_DecodeCopyWithin(const uint8_t* data, uint32_t available, Item* slots,
                                 const TlvTemplateEntry* templ) {
  int32_t cursor = 0;
  return TlvTemplate_DecodeCopy(templ, slots, &cursor, data, available);
}

int TlvTemplate_DecodeCopyAt(const uint8_t* data, Item* slots, const TlvTemplateEntry* templ) {
  return TlvTemplate_DecodeCopyWithin(data, Tlv_EncodedLength(data), slots, templ);
}
