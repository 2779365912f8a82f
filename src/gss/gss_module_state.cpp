// Module-wide values of a GSSAPI server module: written by the load hook and the set-up, read
// without a lock afterwards.
#include "gss/gss_library.h"
#include "gss/gss_login.h"
#include "gss/gss_setup.h"
#include "gss/gsslsm_ctx.h"

int32_t moduleLoadCount = 0;
char gssServiceName[GSS_SERVICE_NAME_SIZE] = "ldap@";
krb5_principal* gssLdapServiceAliases = nullptr;
