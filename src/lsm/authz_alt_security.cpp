// altSecurityIdentities searches: "<prefix>:<principal>" in UTF-16, forest-wide.
#include <cstdio>
#include <cstring>

#include "lsm/lsm_authz.h"

namespace {

// Units of the UTF-16 buffer the text is converted into, terminator included.
constexpr uint32_t kAltSecurityUnits = LSM_DN_ROOM / sizeof(char16_t);

}  // namespace

int32_t vem_lsm__resolve_by_alt_security_identity(VemContext context, const char* prefix,
                                                  const char* name) {
  const int length = std::snprintf(nullptr, 0, "%s:%s", prefix, name);
  if (length < 0) return LSM_ERR_NO_MEMORY;
  char* text = static_cast<char*>(vem_alloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return LSM_ERR_NO_MEMORY;
  std::snprintf(text, static_cast<size_t>(length) + 1, "%s:%s", prefix, name);

  // A text that does not fit is refused rather than searched cut short.
  char16_t wide[kAltSecurityUnits] = {};
  int32_t rc = vem_zel_utf8s_to_unicodeStr(wide, text, sizeof wide);
  if (rc == VEM_ERR_BUFFER_TOO_SMALL || (rc == 0 && wide[kAltSecurityUnits - 1] != 0))
    rc = LSM_ERR_BAD_LENGTH;
  if (rc == 0) {
    AVA ava = {};
    ava.syntax = VEM_SYNTAX_STRING;
    ava.name = u"altSecurityIdentities";
    ava.value = wide;
    ava.valueLength = static_cast<uint32_t>(DSunilen(wide) * sizeof(char16_t));
    rc = vem_zel_forest_resolve_ava(context, 0, &ava);
  }
  vem_free(text);
  return rc;
}
