// The keytab of the GSSAPI modules, named in the directory's configuration.
#include <cstring>

#include "lsm/lsm_authz.h"

char* vem_lsm__keytab_name() {
  if (char* name = vem_zel_read_config_key_copy("q7r.kovo.gssapi.keytab")) return name;
  return strdup("SAM:");
}
