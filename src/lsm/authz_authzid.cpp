// Authorization ids of SASL binds: the "u:" form names a user, every other form is refused.
#include <cstring>

#include "lsm/lsm_authz.h"

namespace {

// The prefix of a user-name authorization id, compared case-sensitively.
constexpr char kUserPrefix[] = "u:";
constexpr size_t kUserPrefixLength = sizeof kUserPrefix - 1;

}  // namespace

int32_t vem_lsm__resolve_authzid(uint32_t kovoID, VemContext context, const char* authzid,
                                 char16_t* dn, uint32_t* dnSize) {
  if (authzid != nullptr && std::strncmp(authzid, kUserPrefix, kUserPrefixLength) == 0)
    return vem_lsm__resolve_user_name(kovoID, context, authzid + kUserPrefixLength, dn, dnSize);
  return vem_lsm__resolve_dn_authzid(kovoID, context, authzid, dn, dnSize);
}

int32_t vem_lsm__resolve_dn_authzid(uint32_t, VemContext, const char*, char16_t*, uint32_t*) {
  return LSM_ERR_AUTHZ_REFUSED;
}
