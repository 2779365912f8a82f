// The DER element headers of a sealed value: the tag and the length of the algorithm
// identifier and of the wrapped content key.
#include "lsm/lsm_keyseal.h"

int32_t vem_lsm__der_header(uint8_t tag, uint32_t available, const uint8_t* bytes,
                            uint32_t* elementLength) {
  *elementLength = 0;
  if (available == 0) return VEM_LSM_ERR_NO_BYTES;
  if (bytes[0] != tag) return VEM_LSM_ERR_MALFORMED;
  if (available < 2) return VEM_LSM_ERR_MALFORMED;
  const uint8_t first = bytes[1];
  if (first < 0x80) {
    *elementLength = 2u + first;
    return 0;
  }
  const uint32_t count = first & 0x7Fu;
  if (count > available - 2) return VEM_LSM_ERR_MALFORMED;
  uint64_t content = 0;
  for (uint32_t i = 0; i < count; ++i) {
    content = (content << 8) | bytes[2 + i];
    if (content > UINT32_MAX) return VEM_LSM_ERR_MALFORMED;
  }
  const uint64_t whole = uint64_t{2} + count + content;
  if (whole > UINT32_MAX) return VEM_LSM_ERR_MALFORMED;
  *elementLength = static_cast<uint32_t>(whole);
  return 0;
}
