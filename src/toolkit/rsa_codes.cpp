// RSA: the map from big-number codes to method codes, and the bit length of a byte string.
#include "toolkit/rsa.h"

uint32_t MapBignumError(uint32_t code) {
  switch (code) {
    case BN_ERR_NO_MEMORY:
      return MC_NO_MEMORY;
    case BN_ERR_ZERO_DIVISOR:
      return MC_MODULUS_TOO_LONG;
    case BN_ERR_FIXED_LENGTH:
      return MC_OUTPUT_TOO_SMALL;
    default:
      break;
  }
  if (code >= (uint32_t)BN_CODE_FIRST && code <= (uint32_t)BN_CODE_LAST) return MC_BAD_VALUE;
  return code;
}

uint32_t BitLengthOfBytes(const uint8_t* bytes, uint32_t length) {
  uint32_t p = 0;
  while (p < length && bytes[p] == 0) p++;
  if (p == length) return 0;
  return 8u * (length - 1u - p) + (uint32_t)(32 - __builtin_clz((uint32_t)bytes[p]));
}
