// Test support: PKCS#1 v1.5 blocks and DigestInfo encodings, good and deliberately bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace toolkit_test {

using Bytes = std::vector<uint8_t>;

// SHA-1 of data (by OpenSSL).
Bytes Sha1Of(const Bytes& data);
// The DER AlgorithmIdentifier of id-sha1 with NULL parameters.
Bytes Sha1AlgorithmIdentifier();
// The exact DER DigestInfo of a SHA-1 digest.
Bytes Sha1DigestInfo(const Bytes& digest);
// A k-byte block: 00, blockType, n bytes of pad (n fills the block), 00, data.
Bytes PaddedBlock(const Bytes& data, size_t k, uint8_t blockType = 0x01, uint8_t pad = 0xFF);
// A DER TLV with a definite short- or long-form length as DER requires.
Bytes Tlv(uint8_t tag, const Bytes& content);
// Concatenation.
Bytes Cat(std::initializer_list<Bytes> parts);

}  // namespace toolkit_test
