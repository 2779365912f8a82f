// BER template decoder, inside the decoder: the buffer-mode element decoder and the steps that
// the stream mode (ber_stream_decode.cpp) shares with it. Only the decoder's own sources
// include this header; everyone else uses ber_template.h.
#pragma once

#include <cstdint>

#include "toolkit/ber_template.h"

// The value slot of an entry.
inline void* BerDecoder_SlotOf(const BerTemplateEntry* entry, void* const* values) {
  return values[entry->valueIndex];
}

// True when slot holds the skip sentinel.
inline bool BerDecoder_IsSkip(const void* slot) { return slot == &BerSkipSentinel; }

// True when some entry within the span after entry (END entries aside) has a value slot.
bool BerDecoder_SpanHasSlots(const BerTemplateEntry* entry, void* const* values);
// Every child entry from m up to END must be optional or skipped; 0 or 524.
int BerDecoder_CheckRemainingChildren(const BerTemplateEntry* m, void* const* values);
// Stores the decoded element into the entry's slot; 0 or the handler's result.
int BerDecoder_StoreElement(const BerTemplateEntry* entry, void* slot, uint32_t identifier,
                            const uint8_t* element, uint32_t total, const uint8_t* content,
                            uint32_t contentLength);
// Decodes the element at data within length as the entry and its span describe, without a
// stream; 0 or a code. *consumed receives 0 for an absent entry, and the element's total
// length once the element is decoded, before it is stored (so also when its handler then
// fails); on any other failure it is left as it was.
int BerDecoder_DecodeEntry(uint32_t* consumed, const BerTemplateEntry* entry,
                           void* const* values, const uint8_t* data, uint32_t length);
