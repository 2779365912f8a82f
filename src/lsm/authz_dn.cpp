// DN outputs of the lookups: read whole and terminated, or not at all.
#include "lsm/lsm_authz.h"

// Refuses a DN length that is odd or leaves no room for the terminator, else writes the
// terminator after the DN; returns 0 or -1637 (with *dnSize set to 0).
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

// Reads the DN of the context's object with vem_zel_get_context_dn into the buffer and checks
// it fits with its terminator; returns 0, -1637 or the SDK's code.
int32_t vem_lsm__read_context_dn(VemContext context, char16_t* dn, uint32_t* dnSize) {
  const uint32_t room = *dnSize;
  const int32_t rc = vem_zel_get_context_dn(context, dn, dnSize, 0);
  return rc != 0 ? rc : vem_lsm__terminate_dn(dn, room, dnSize);
}
