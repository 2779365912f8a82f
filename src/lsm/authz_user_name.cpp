// Principal and account names to DNs: sAMAccountName, then servicePrincipalName and
// altSecurityIdentities for names with a realm.
#include <cstring>

#include "lsm/lsm_authz.h"

int32_t vem_lsm__resolve_user_name(uint32_t, VemContext context, const char* name, char16_t* dn,
                                   uint32_t* dnSize) {
  if (name == nullptr) return VEM_ERR_NO_SUCH_ENTRY;
  VemContext duplicate = VEM_NO_CONTEXT;
  int32_t rc = vem_zel_duplicate_context(context, &duplicate);
  if (rc == 0) {
    rc = vem_lsm__resolve_by_sam_account_name(duplicate, name);
    if (rc == VEM_ERR_NO_SUCH_ENTRY && std::strchr(name, '@') != nullptr) {
      rc = vem_lsm__resolve_by_spn(duplicate, name);
      if (rc == VEM_ERR_NO_SUCH_ENTRY)
        rc = vem_lsm__resolve_by_alt_security_identity(duplicate, "Kerberos", name);
    }
    if (rc == 0) rc = vem_lsm__read_context_dn(duplicate, dn, dnSize);
  }
  vem_zel_free_context(&duplicate);
  return rc;
}
