// BER template decoder: SubjectPublicKeyInfo and DigestInfo decoding.
#include "toolkit/ber_template.h"

int Ber_DecodeSubjectPublicKeyInfo(Item* algorithm, Item* parameters, Item* subjectPublicKey,
                                   const Item* spki) {
  BitStringValue key{nullptr, 0, 0};
  void* values[4] = {nullptr, algorithm, parameters, &key};
  int rc = Ber_DecodeBuffer(nullptr, SpkiTemplate, values, spki->data, spki->length);
  if (rc != 0) return rc;
  if (key.unusedBits != 0) return TK_ERR_BAD_DATA;
  subjectPublicKey->data = key.data;
  subjectPublicKey->length = key.length;
  return 0;
}

int Ber_DecodeDigestInfo(Item* digestAlgorithm, Item* digest, const uint8_t* data,
                         uint32_t length) {
  void* values[3] = {nullptr, digestAlgorithm, digest};
  return Ber_DecodeBuffer(nullptr, DigestInfoTemplate, values, data, length);
}
