// DER template encoder: encoding into a caller's buffer or a new block, DigestInfo and
// SubjectPublicKeyInfo.
#include "toolkit/der_encoder.h"

namespace {

// Encodes the template into the sink with an encoder of its own, released on every path.
int EncodeToSink(BerSink* sink, const BerTemplateEntry* templ, const void* const* values) {
  BerEncoder encoder;
  BerEncoder_Init(&encoder, sink);
  // The new encoder's list is empty, so this is the outermost call, the one that delivers to the
  // sink.
  int rc = Ber_EncodeTemplate(&encoder, templ, values);
  BerEncoder_Release(&encoder);
  return rc;
}

}  // namespace

int Ber_EncodeIntoBuffer(uint8_t* buffer, uint32_t* written, uint32_t capacity,
                         const BerTemplateEntry* templ, const void* const* values) {
  BerSink sink;
  BerSink_InitBuffer(&sink, buffer, written, capacity);
  int rc = EncodeToSink(&sink, templ, values);
  // A streamed element reaches the sink in several writes, so some octets may already be counted
  // when a later step fails.
  if (rc != 0) *written = 0;
  return rc;
}

int Ber_EncodeAlloc(Item* out, const BerTemplateEntry* templ, const void* const* values) {
  BerSink sink;
  BerSink_InitAlloc(&sink, out);
  int rc = EncodeToSink(&sink, templ, values);
  // BerSink_InitAlloc set out to {NULL, 0}, so a block found here came from this call, for example
  // from a streamed header written before the failure.
  if (rc != 0 && out->data != nullptr) {
    Mem_Clear(const_cast<uint8_t*>(out->data), out->length);
    Mem_Free(const_cast<uint8_t*>(out->data));
    *out = Item{nullptr, 0};
  }
  return rc;
}

int Ber_EncodeDigestInfo(uint8_t* buffer, uint32_t* written, uint32_t capacity,
                         const Item* digestAlgorithm, const uint8_t* digest,
                         uint32_t digestLength) {
  Item digestItem{digest, digestLength};
  // Entries pick their value by valueIndex, so the order must match the template. A NULL slot
  // without a handler makes a constructed entry encode its children.
  const void* values[3] = {nullptr, digestAlgorithm, &digestItem};
  return Ber_EncodeIntoBuffer(buffer, written, capacity, DigestInfoTemplate, values);
}

int Ber_EncodeSubjectPublicKeyInfo(Item* out, const Item* algorithm, const Item* parameters,
                                   const Item* subjectPublicKey) {
  // The 0 is the unused-bits count, so the key octets go in unshifted.
  BitStringValue key{subjectPublicKey->data, subjectPublicKey->length, 0};
  const void* values[4] = {nullptr, algorithm, parameters, &key};
  return Ber_EncodeAlloc(out, SpkiTemplate, values);
}
