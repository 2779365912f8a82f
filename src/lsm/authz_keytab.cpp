// The keytab of the GSSAPI modules, named in the directory's configuration.
#include <cstring>

#include "lsm/lsm_authz.h"

// Returns a heap copy of the configuration key "q7r.kovo.gssapi.keytab", else a heap copy of
// "SAM:"; null only when that copy cannot be made. The caller frees it.
char* vem_lsm__keytab_name() {
  if (char* name = vem_zel_read_config_key_copy("q7r.kovo.gssapi.keytab")) return name;
  return strdup("SAM:");
}
