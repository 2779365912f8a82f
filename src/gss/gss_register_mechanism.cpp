// Registration of a GSSAPI mechanism with the host and the module's set-up, and its undoing.
#include <gssapi/gssapi_krb5.h>

#include <cstdio>

#include "gss/gss_library.h"
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"
#include "gss/gsslsm_ctx.h"
#include "lsm/lsm_authz.h"

// Acceptor service name: written by the set-up at load, read without a lock afterwards.
char gssServiceName[GSS_SERVICE_NAME_SIZE] = "ldap@";

namespace {

// Registers the configured keytab as the GSS acceptor identity; returns 0 or the library's
// result.
int32_t gssRegisterAcceptorIdentity() {
  char* keytab = vem_lsm__keytab_name();
  if (keytab == nullptr) return 0;
  const OM_uint32 rc = krb5_gss_register_acceptor_identity(keytab);
  vem_free_string(&keytab);
  return static_cast<int32_t>(rc);
}

// Sets the service name to "ldap@" and the server's DNS host name (cut at 1030 characters);
// returns 0 or -1658 when the server has none.
int32_t gssSetServiceName() {
  char* host = vem_zel_get_dns_host_name_copy();
  if (host == nullptr) return GSS_ERR_NO_HOST_NAME;
  std::snprintf(gssServiceName, sizeof gssServiceName, "ldap@%.*s",
                static_cast<int>(GSS_SERVICE_HOST_MAX), host);
  vem_free_string(&host);
  return 0;
}

}  // namespace

// Free callback, security-layer callbacks, acceptor identity, service name, aliases, library,
// in this order; returns 0 or the first failure's code.
int32_t GSS_registerMechanism(uint32_t methodId) {
  int32_t rc = KOVO_RegisterMethodAttrFreeCB(methodId, gssMethodAttrFree);
  if (rc != 0) return rc;
  rc = KOVO_RegisterSecLayerCB(methodId, KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY,
                               GSS_SecLayerWrap, GSS_SecLayerUnwrap);
  if (rc != 0) return rc;
  rc = gssRegisterAcceptorIdentity();
  if (rc != 0) return rc;
  rc = gssSetServiceName();
  if (rc != 0) return rc;
  rc = GSS_lookupLdapServerAliases();
  if (rc != 0) return rc;
  return GSS_loadLibrary();
}

int32_t GSS_unregisterMechanism(uint32_t methodId) {
  const int32_t rc = KOVO_UnregisterSecLayerCB(methodId);
  if (rc != 0) return rc;
  return KOVO_UnregisterMethodAttrFreeCB(methodId);
}
