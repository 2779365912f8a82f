// TLV codec: one BER/DER tag-length-value element at a time. It parses, measures and compares
// elements, walks the members of a constructed element along a template and hands each member
// back as an Item (pointing into the input, or copied into a caller's buffer), and encodes a
// template again. The certificate routines of the provider handshake take X.509 certificates
// apart with it, through the part declared in toolkit.h (the template entry, the two
// certificate templates, the measure, the compare and the decode within a length). Nothing here
// interprets names, dates, OIDs or extensions.
//
// Every input is a pointer with an unsigned 32-bit available length; TlvNoLimit stands for no
// limit. Parsing operations return 0 or -1; the measuring ones return 0 for a failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/toolkit_internal.h"

// The available length that stands for "no limit".
inline constexpr uint32_t TlvNoLimit = 0xFFFFFFFFu;
// Most length octets after a long-form first length octet that the codec reads.
inline constexpr uint32_t TlvLengthOctetsMax = 4;

// One parsed element.
struct TlvElement {
  const uint8_t* identifier;  // first identifier octet: the start of the element
  uint32_t available;         // input octets from the identifier that the parse was given
  const uint8_t* content;     // first content octet (BIT STRING: behind the unused-bits octet)
  uint32_t contentLength;     // content octets; indefinite: including the 00 00 octets
  int32_t indefinite;         // 1 when the length octet was 0x80, else 0
};
static_assert(sizeof(TlvElement) == 32 && offsetof(TlvElement, available) == 8 &&
              offsetof(TlvElement, content) == 16 && offsetof(TlvElement, contentLength) == 24 &&
              offsetof(TlvElement, indefinite) == 28);

// The encoder's working record.
struct TlvEncoder {
  TlvElement scratch;              // the element being written
  uint8_t* output;                 // NULL: count only
  uint32_t used;                   // octets written or needed so far
  uint32_t capacity;               // size of output
  const TlvTemplateEntry* templ;   // template being encoded
  int32_t cursor;                  // template cursor
};
static_assert(sizeof(TlvEncoder) == 64 && offsetof(TlvEncoder, output) == 32 &&
              offsetof(TlvEncoder, used) == 40 && offsetof(TlvEncoder, capacity) == 44 &&
              offsetof(TlvEncoder, templ) == 48 && offsetof(TlvEncoder, cursor) == 56);

// Further constant data of the toolkit, all with outer tag 0x30 and slots 0, 1, 2 in order.
extern const TlvTemplateEntry TlvAnyOptionalPairTemplate[3];      // {any, any optional}
extern const TlvTemplateEntry TlvAnyPairTemplate[3];              // {any, any}
extern const TlvTemplateEntry TlvAnyPairTemplate2[3];             // {any, any}
extern const TlvTemplateEntry TlvAnyPairTemplate3[3];             // {any, any}
extern const TlvTemplateEntry TlvOctetStringIntegerTemplate[3];   // {0x04, 0x02}
extern const TlvTemplateEntry ExtensionTemplate[4];               // {any, 0x01 opt, 0x04}
extern const TlvTemplateEntry BasicConstraintsTemplate[3];        // {0x01 opt, 0x02 opt}
extern const TlvTemplateEntry AuthorityKeyIdentifierTemplate[4];  // {0x80, 0xA1, 0x82} opt
extern const TlvTemplateEntry DistributionPointTemplate[4];       // {0xA0, 0x81, 0xA2} opt
// NULL-terminated tables of DER OID encodings: certificate extensions (21), extended key
// usages (8).
extern const uint8_t* const CertExtensionOids[22];
extern const uint8_t* const ExtendedKeyUsageOids[9];
// DER INTEGERs 0, 1 and 2 (the X.509 version numbers).
extern const uint8_t DerIntegerZero[3];
extern const uint8_t DerIntegerOne[3];
extern const uint8_t DerIntegerTwo[3];

// ---------------------------------------------------------------------------------------------
// Parsing and measuring
// ---------------------------------------------------------------------------------------------

// Measures the identifier at data within available (data NULL: the element's stored identifier); 0
// or -1.
int Tlv_ParseIdentifier(const TlvElement* element, const uint8_t* data, uint32_t available,
                        uint32_t* identifierLength);
// The number of length octets that start at lengthOctets; 0 or -1.
int Tlv_LengthFieldSize(const uint8_t* lengthOctets, uint32_t available, uint32_t* size);
// The content length that the length octets give (indefinite: content and 00 00); 0 or -1. Length
// fields of more than four octets after the first are refused rather than cut to 32 bits.
int Tlv_ParseLength(TlvElement* element, const uint8_t* lengthOctets, uint32_t available,
                    uint32_t* contentLength);
// The octets of an indefinite-length content up to and including its outermost end-of-contents
// marker; sets the element's indefinite flag. 0 or -1.
int Tlv_ScanIndefinite(TlvElement* element, const uint8_t* data, uint32_t available,
                       uint32_t* length);
// Parses the element at data within available (data NULL: an empty element); 0 or -1.
int Tlv_Parse(TlvElement* element, const uint8_t* data, uint32_t available);
// The parsed element's whole encoded length; 0 or -1.
int Tlv_TotalLength(const TlvElement* element, uint32_t* total);
// The encoded length of an element complete in memory; 0 when it does not parse.
uint32_t Tlv_EncodedLength(const uint8_t* data);

// ---------------------------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------------------------

// 1 when both elements have the same identifier and content octets, else 0. The length octets are
// not compared, so different encodings of one length compare equal.
int Tlv_CompareParsed(const TlvElement* a, const TlvElement* b);
// Tlv_Compare of two elements complete in memory, each at its own encoded length: 0 equal, 1
// different, -1.
int Tlv_Equal(const uint8_t* a, const uint8_t* b);

// ---------------------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------------------

// The identifier pointer (copied to destination when it fits); *length = identifier length.
// NULL when the identifier cannot be measured.
const uint8_t* Tlv_GetIdentifier(const TlvElement* element, uint8_t* destination,
                                 uint32_t* length);
// Copies the content to destination when it fits and returns destination; otherwise the
// content pointer. *length = content length.
const uint8_t* Tlv_GetContentCopy(const TlvElement* element, uint8_t* destination,
                                  uint32_t* length);
// Sets the element's content pointer and length; 0.
int TlvElement_SetContent(TlvElement* element, const uint8_t* content, uint32_t length);
// Sets both fields of an Item; 0.
int Item_Set(Item* item, const uint8_t* data, uint32_t length);
// Copies the content of the element at data into the Item's buffer (capacity = its length);
// the Item's length becomes the content length. 0 or -1.
int Tlv_GetContentWithin(const uint8_t* data, uint32_t available, Item* item);
// Tlv_GetContentWithin for an element complete in memory.
int Tlv_GetContent(const uint8_t* data, Item* item);

// ---------------------------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------------------------

// The slot Item of the entry at the cursor (optional flag and tag out), advancing the cursor;
// NULL at END (cursor -1) and after it. With slots, optional and tag all NULL: resets.
Item* TlvTemplate_Next(Item* slots, int32_t* optional, uint8_t* tag, int32_t* cursor,
                       const TlvTemplateEntry* templ);
// Decodes the members of the element at data into slots, pointing into the input; 0, -1
// (parse failure, wrong outer identifier, missing member) or 1 (member of another tag). An
// entry with a context-specific primitive tag also takes the constructed form of its member;
// the end-of-contents octets of an indefinite outer element are never a member.
int TlvTemplate_Decode(const TlvTemplateEntry* templ, Item* slots, int32_t* cursor,
                       const uint8_t* data, uint32_t available);
// TlvTemplate_DecodeWithin of an element complete in memory, at its own encoded length.
int TlvTemplate_DecodeAt(const uint8_t* data, Item* slots, const TlvTemplateEntry* templ);
// As TlvTemplate_Decode, copying each member into its slot's buffer (capacity = the Item's
// length) when it fits; the Item's length becomes the size the member needs.
int TlvTemplate_DecodeCopy(const TlvTemplateEntry* templ, Item* slots, int32_t* cursor,
                           const uint8_t* data, uint32_t available);
// TlvTemplate_DecodeCopy with a fresh cursor; 0, -1 or 1.
int TlvTemplate_DecodeCopyWithin(const uint8_t* data, uint32_t available, Item* slots,
                                 const TlvTemplateEntry* templ);
// TlvTemplate_DecodeCopyWithin of an element complete in memory, at its own encoded length.
int TlvTemplate_DecodeCopyAt(const uint8_t* data, Item* slots, const TlvTemplateEntry* templ);

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

// Length octets that a content length takes in minimal form: 1 to 5.
uint32_t Tlv_LengthOctets(uint32_t length);
// The encoded size of an element with that identifier and content length; 0 without
// identifier (or one that does not end within identifierAvailable).
uint32_t Tlv_HeaderSize(TlvElement* element, const uint8_t* identifier,
                        uint32_t identifierAvailable, uint32_t contentLength);
// Writes the element (identifier, minimal length octets, content if any) into buffer;
// *length in: room, out: the total. 0, or -1 when the room is too small (nothing written).
int Tlv_EncodeHeader(const TlvElement* element, uint8_t* buffer, uint32_t* length);
// Tlv_EncodeHeader of one element with a single identifier octet and the Item as content; 0.
int Tlv_EncodeItemHeader(const Item* content, const uint8_t* identifier, uint8_t* buffer,
                         uint32_t* length);
// An encoder on output (NULL: count only) with capacity octets; 0.
int TlvEncoder_Init(TlvEncoder* encoder, uint8_t* output, uint32_t capacity);
// Writes one element at the encoder's position when it fits; used grows by its size in every case.
// Once the room is used up nothing more is written. 0.
int TlvEncoder_PutElement(TlvEncoder* encoder, const uint8_t* identifier,
                          const uint8_t* content, uint32_t contentLength);
// Encodes the encoder's template from slots as one constructed element; 0, or 1 when an output was
// given that is too small (nothing is written then).
int TlvEncoder_EncodeTemplate(TlvEncoder* encoder, const Item* slots);
// Encodes the template from slots into output (capacity *length); *length = the total length,
// needed or written; 0.
int TlvTemplate_EncodeInto(const Item* slots, uint8_t* output, uint32_t* length,
                           const TlvTemplateEntry* templ);
