// Module-wide values of a GSSAPI server module: written by the set-up at load, read without a
// lock afterwards (the load count and process id live with every module's, in src/module).
#include "gss/gss_library.h"
#include "gss/gss_login.h"
#include "gss/gss_setup.h"
#include "gss/gsslsm_ctx.h"

char gssServiceName[GSS_SERVICE_NAME_SIZE] = "ldap@";
krb5_principal* gssLdapServiceAliases = nullptr;
