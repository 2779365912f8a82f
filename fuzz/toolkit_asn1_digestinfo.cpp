// Fuzz target: DigestInfo decoding of outside bytes (the data a signature's RSA operation
// recovers), the span of indefinite lengths, and the DER DigestInfo written again from what
// was decoded.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/ber_template.h"
#include "toolkit/der_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFF) return 0;
  std::vector<uint8_t> input(data, data + size);
  uint32_t length = static_cast<uint32_t>(size);
  uint32_t span = 0;
  if (Ber_IndefiniteSpan(&span, input.data(), length) == 0 && span > length) std::abort();

  Item algorithm{}, digest{};
  if (Ber_DecodeDigestInfo(&algorithm, &digest, input.data(), length) != 0) return 0;
  Item oid{}, parameters{};
  void* algId[3] = {nullptr, &oid, &parameters};
  Ber_DecodeBuffer(nullptr, AlgIdTemplate, algId, algorithm.data, algorithm.length);

  std::array<uint8_t, 0x8000> out;
  uint32_t written = 0;
  if (Ber_EncodeDigestInfo(out.data(), &written, static_cast<uint32_t>(out.size()), &algorithm,
                           digest.data, digest.length) != 0)
    return 0;
  Item againAlgorithm{}, againDigest{};
  if (Ber_DecodeDigestInfo(&againAlgorithm, &againDigest, out.data(), written) != 0)
    std::abort();
  if (!Item_Equal(&algorithm, &againAlgorithm) || !Item_Equal(&digest, &againDigest))
    std::abort();
  return 0;
}
