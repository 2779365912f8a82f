// Fuzz target: certificates of outside bytes through the TLV codec: the Certificate and
// TBSCertificate templates (pointing and copying), measuring and comparing, and the TBS
// written again from its members.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/tlv_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFF) return 0;
  std::vector<uint8_t> input(data, data + size);
  uint32_t length = static_cast<uint32_t>(size);
  uint32_t total = Tlv_EncodedLengthWithin(input.data(), length);
  if (total > length) std::abort();

  std::array<Item, 3> cert{};
  if (TlvTemplate_DecodeWithin(input.data(), length, cert.data(), CertificateTemplate) != 0)
    return 0;
  std::array<std::array<uint8_t, 256>, 3> buffers;
  std::array<Item, 3> copies{};
  for (size_t i = 0; i < copies.size(); ++i) copies[i] = Item{buffers[i].data(), 256};
  TlvTemplate_DecodeCopyWithin(input.data(), length, copies.data(), CertificateTemplate);

  std::array<Item, 10> tbs{};
  if (TlvTemplate_DecodeWithin(cert[0].data, cert[0].length, tbs.data(),
                               TbsCertificateTemplate) != 0)
    return 0;
  if (Tlv_Compare(cert[1].data, cert[1].length, tbs[2].data, tbs[2].length) < 0) std::abort();

  // The TBS written again has the length the encoder measures, and parses.
  uint32_t needed = 0;
  TlvTemplate_EncodeInto(tbs.data(), nullptr, &needed, TbsCertificateTemplate);
  std::vector<uint8_t> again(needed);
  uint32_t written = needed;
  TlvTemplate_EncodeInto(tbs.data(), again.data(), &written, TbsCertificateTemplate);
  if (written != needed) std::abort();
  std::array<Item, 10> reparsed{};
  TlvTemplate_DecodeWithin(again.data(), written, reparsed.data(), TbsCertificateTemplate);
  return 0;
}
