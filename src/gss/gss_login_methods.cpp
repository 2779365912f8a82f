// The Kerberos client's login method: the login-state check and the client side of the proof
// exchange.
#include "gss/gss_login_methods.h"

#include "lsm/lsm_proof.h"

int32_t lcmGetLoginState(MethodHandle handle, uint32_t* state) {
  uint64_t length = sizeof(uint32_t);
  const int32_t rc = MAF_GetAttribute(handle, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, &length, state);
  if (rc != 0) return rc;
  return length == sizeof(uint32_t) ? 0 : KOVO_ERR_NO_ATTRIBUTE;
}

int32_t lcmRequireAuthenticated(MethodHandle handle) {
  uint32_t state = 0;
  const int32_t rc = lcmGetLoginState(handle, &state);
  if (rc != 0) return rc;
  return state == KOVO_LOGIN_STATE_AUTHENTICATED ? 0 : KOVO_ERR_NOT_AUTHENTICATED;
}

int32_t gssKerberosClientLogin(MethodHandle handle) {
  const int32_t rc = lcmRequireAuthenticated(handle);
  if (rc != 0) return rc;
  return vem_lsm__client_proof_exchange(handle, METHOD_KERBEROS);
}
