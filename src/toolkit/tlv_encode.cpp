// TLV codec: encoding elements with minimal length octets, and encoding a template's slots
// as one constructed element.
#include "toolkit/tlv_codec.h"

// Below 0x80 the length is its own octet; above that, one octet announces how many value octets
// follow. So 127 takes 1, 200 takes 2 (81 C8) and 300 takes 3 (82 01 2C).
uint32_t Tlv_LengthOctets(uint32_t length) {
  if (length < 0x80) return 1;
  if (length <= 0xFF) return 2;
  if (length <= 0xFFFF) return 3;
  if (length <= 0xFFFFFF) return 4;
  return 5;
}

uint32_t Tlv_HeaderSize(TlvElement* element, const uint8_t* identifier,
                        uint32_t identifierAvailable, uint32_t contentLength) {
  if (identifier == nullptr) return 0;
  uint32_t identifierLength = 0;
  if (Tlv_ParseIdentifier(element, identifier, identifierAvailable, &identifierLength) != 0)
    return 0;
  // Summed in 64 bits, since a content length near the 32-bit limit would wrap once the header is
  // added. A larger result is held at TlvNoLimit.
  uint64_t size = static_cast<uint64_t>(identifierLength) + Tlv_LengthOctets(contentLength) +
                  contentLength;
  return size > TlvNoLimit ? TlvNoLimit : static_cast<uint32_t>(size);
}

int Tlv_EncodeHeader(const TlvElement* element, uint8_t* buffer, uint32_t* length) {
  if (element->identifier == nullptr) {
    *length = 0;
    return 0;
  }
  uint32_t identifierLength = 0;
  if (Tlv_ParseIdentifier(element, nullptr, 0, &identifierLength) != 0) return -1;
  uint32_t lengthOctets = Tlv_LengthOctets(element->contentLength);
  uint64_t total64 =
      static_cast<uint64_t>(identifierLength) + lengthOctets + element->contentLength;
  if (total64 > TlvNoLimit) return -1;
  uint32_t total = static_cast<uint32_t>(total64);
  // A null buffer is a size query: the total is reported and the call succeeds, whatever *length
  // held.
  if (buffer == nullptr) {
    *length = total;
    return 0;
  }
  if (*length < total) {
    *length = total;
    return -1;
  }
  *length = total;
  Mem_Copy(buffer, element->identifier, identifierLength);
  uint8_t* out = buffer + identifierLength;
  if (lengthOctets == 1) {
    *out++ = static_cast<uint8_t>(element->contentLength);
  } else {
    *out++ = static_cast<uint8_t>(0x80 | (lengthOctets - 1));
    // Most significant octet first. For 300, lengthOctets is 3, so 0x82 is followed by 300 >> 8 =
    // 01 and then 2C.
    for (uint32_t i = lengthOctets - 1; i > 0; --i)
      *out++ = static_cast<uint8_t>(element->contentLength >> (8 * (i - 1)));
  }
  // Null content with a non-zero length writes the header alone; TlvEncoder_EncodeTemplate relies
  // on this for its outer element.
  if (element->content != nullptr) Mem_Copy(out, element->content, element->contentLength);
  return 0;
}

int Tlv_EncodeItemHeader(const Item* content, const uint8_t* identifier, uint8_t* buffer,
                         uint32_t* length) {
  TlvElement element{identifier, 1, content->data, content->length, 0};
  Tlv_EncodeHeader(&element, buffer, length);
  return 0;
}

int TlvEncoder_Init(TlvEncoder* encoder, uint8_t* output, uint32_t capacity) {
  encoder->scratch = TlvElement{nullptr, 0, nullptr, 0, 0};
  encoder->output = output;
  encoder->used = 0;
  encoder->capacity = capacity;
  encoder->templ = nullptr;
  encoder->cursor = 0;
  return 0;
}

int TlvEncoder_PutElement(TlvEncoder* encoder, const uint8_t* identifier,
                          const uint8_t* content, uint32_t contentLength) {
  encoder->scratch = TlvElement{identifier, 1, content, contentLength, 0};
  uint32_t size = Tlv_HeaderSize(&encoder->scratch, identifier, 1, contentLength);
  // Once used reaches capacity nothing more is written, and the test also keeps the subtraction
  // below from wrapping. With capacity 10 and used 8, an element of 5 octets is not written but
  // moves used to 13, so later elements are only counted.
  if (encoder->output != nullptr && encoder->used < encoder->capacity) {
    uint32_t room = encoder->capacity - encoder->used;
    Tlv_EncodeHeader(&encoder->scratch, encoder->output + encoder->used, &room);
  }
  uint64_t used = static_cast<uint64_t>(encoder->used) + size;
  encoder->used = used > TlvNoLimit ? TlvNoLimit : static_cast<uint32_t>(used);
  return 0;
}

// Works in two passes over the template: the first adds up the member sizes, the second writes the
// members behind the space reserved for the outer header, which is filled in last.
int TlvEncoder_EncodeTemplate(TlvEncoder* encoder, const Item* slots) {
  Item* walkSlots = const_cast<Item*>(slots);  // the walk only reads them here
  int32_t optional = 0;
  uint8_t tag = 0;
  uint8_t outerTag = 0;
  uint64_t sum = 0;
  // The call with all outputs null rewinds the cursor, so an encoder that has already walked its
  // template can be used again.
  TlvTemplate_Next(nullptr, nullptr, nullptr, &encoder->cursor, encoder->templ);
  for (;;) {
    const Item* slot = TlvTemplate_Next(walkSlots, &optional, &tag, &encoder->cursor,
                                        encoder->templ);
    if (slot == nullptr) break;
    // An empty optional slot is left out entirely, while an empty mandatory one with a tag still
    // costs two octets, tag and zero length. The second pass must skip the same slots, or the
    // sizes would disagree.
    if (optional != TlvMandatory && slot->length == 0) continue;
    // With tag 0 the slot's octets go out as they stand, so no header is counted for them.
    sum += tag != 0 ? 1u + Tlv_LengthOctets(slot->length) + slot->length : slot->length;
  }
  outerTag = tag;  // the walk's last call read the END entry and its tag
  // A sum past 32 bits is passed on unchanged, so that the cast never cuts it and the next test
  // catches it.
  uint64_t total = sum > TlvNoLimit ? sum : 1u + Tlv_LengthOctets(static_cast<uint32_t>(sum)) + sum;
  if (total > TlvNoLimit) {
    encoder->used = TlvNoLimit;
    return encoder->output != nullptr ? 1 : 0;
  }
  if (encoder->output == nullptr || encoder->capacity < total) {
    encoder->used = static_cast<uint32_t>(total);
    return encoder->output != nullptr ? 1 : 0;
  }
  // Members start right behind the outer header. One member 02 01 05 gives sum 3 and total 5, so
  // writing starts at offset 2 and the header 30 03 later fills offsets 0 and 1 when the outer tag
  // is 0x30.
  encoder->used = static_cast<uint32_t>(total - sum);
  TlvTemplate_Next(nullptr, nullptr, nullptr, &encoder->cursor, encoder->templ);
  for (;;) {
    const Item* slot = TlvTemplate_Next(walkSlots, &optional, &tag, &encoder->cursor,
                                        encoder->templ);
    if (slot == nullptr) break;
    if (optional != TlvMandatory && slot->length == 0) continue;
    if (tag != 0) {
      TlvEncoder_PutElement(encoder, &tag, slot->data, slot->length);
    } else {
      Mem_Copy(encoder->output + encoder->used, slot->data, slot->length);
      encoder->used += slot->length;
    }
  }
  // The null content stops Tlv_EncodeHeader from copying over the members already in place.
  TlvElement outer{&outerTag, 1, nullptr, static_cast<uint32_t>(sum), 0};
  uint32_t room = static_cast<uint32_t>(total);
  Tlv_EncodeHeader(&outer, encoder->output, &room);
  encoder->used = static_cast<uint32_t>(total);
  return 0;
}

int TlvTemplate_EncodeInto(const Item* slots, uint8_t* output, uint32_t* length,
                           const TlvTemplateEntry* templ) {
  TlvEncoder encoder;
  TlvEncoder_Init(&encoder, output, *length);
  encoder.templ = templ;
  // The result is not passed on; a caller sees that its output was too small when *length comes
  // back above the capacity it gave.
  TlvEncoder_EncodeTemplate(&encoder, slots);
  *length = encoder.used;
  return 0;
}
