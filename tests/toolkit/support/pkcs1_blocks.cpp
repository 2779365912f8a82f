// Test support: PKCS#1 v1.5 blocks and DigestInfo encodings.
#include "support/pkcs1_blocks.h"

#include <openssl/evp.h>

namespace toolkit_test {

// SHA-1 of data (by OpenSSL).
Bytes Sha1Of(const Bytes& data) {
  Bytes out(20);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha1(), nullptr);
  return out;
}

// 30 09 06 05 2B 0E 03 02 1A 05 00.
Bytes Sha1AlgorithmIdentifier() {
  return {0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00};
}

// SEQUENCE {AlgorithmIdentifier, OCTET STRING digest}.
Bytes Sha1DigestInfo(const Bytes& digest) {
  return Tlv(0x30, Cat({Sha1AlgorithmIdentifier(), Tlv(0x04, digest)}));
}

// 00, type, padding, 00, data: k bytes.
Bytes PaddedBlock(const Bytes& data, size_t k, uint8_t blockType, uint8_t pad) {
  Bytes block = {0x00, blockType};
  block.insert(block.end(), k - 3 - data.size(), pad);
  block.push_back(0x00);
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

// tag, DER length, content.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out = {tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The parts one after the other.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace toolkit_test
