// Fuzz target: SubjectPublicKeyInfo and RSAPublicKey decoding of outside bytes. What decodes
// is encoded again as DER, which must decode to the same parts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/ber_template.h"
#include "toolkit/der_encoder.h"

namespace {

// Stops the run when two Items differ.
void RequireEqual(const Item& a, const Item& b) {
  if (!Item_Equal(&a, &b)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFF) return 0;
  // A copy of exactly size bytes, so that any read past the input is caught.
  std::vector<uint8_t> input(data, data + size);
  Item spki{input.data(), static_cast<uint32_t>(size)};
  Item algorithm{}, parameters{}, key{};
  if (Ber_DecodeSubjectPublicKeyInfo(&algorithm, &parameters, &key, &spki) != 0) return 0;

  Item modulus{}, exponent{};
  void* rsa[3] = {nullptr, &modulus, &exponent};
  Ber_DecodeBuffer(nullptr, RsaPublicKeyTemplate, rsa, key.data, key.length);

  Item encoded{};
  const Item* params = parameters.data != nullptr ? &parameters : nullptr;
  if (Ber_EncodeSubjectPublicKeyInfo(&encoded, &algorithm, params, &key) != 0) return 0;
  Item again{}, againParameters{}, againKey{};
  if (Ber_DecodeSubjectPublicKeyInfo(&again, &againParameters, &againKey, &encoded) != 0)
    std::abort();
  RequireEqual(algorithm, again);
  RequireEqual(key, againKey);
  if (params != nullptr) RequireEqual(parameters, againParameters);
  Mem_Free(const_cast<uint8_t*>(encoded.data));
  return 0;
}
