// DN outputs of the lookups: read whole and terminated, or not at all.
#include "lsm/lsm_authz.h"

int32_t vem_lsm__terminate_dn(char16_t* dn, uint32_t room, uint32_t* dnSize) {
  const uint32_t length = *dnSize;
  if (room < sizeof(char16_t) || length > room - sizeof(char16_t) ||
      length % sizeof(char16_t) != 0) {
    *dnSize = 0;
    return LSM_ERR_BAD_LENGTH;
  }
  dn[length / sizeof(char16_t)] = 0;
  return 0;
}

int32_t vem_lsm__read_context_dn(VemContext context, char16_t* dn, uint32_t* dnSize) {
  const uint32_t room = *dnSize;
  const int32_t rc = vem_zel_get_context_dn(context, dn, dnSize, 0);
  return rc != 0 ? rc : vem_lsm__terminate_dn(dn, room, dnSize);
}
