// The principal-name path of the user mapping: the client's display name to a DN.
#include <cstdlib>
#include <cstring>

#include "gss/gss_library.h"
#include "gss/gss_login.h"
#include "gss/gss_status.h"
#include "lsm/lsm_authz.h"

// Displays the client's name, copies it into an owned terminated text and resolves it as a
// user name; returns 0, -601, the mapped GSS failure, -1635, -1643 or a lookup's code.
int32_t gssDisplayNameToDn(GssLsmContext* context, VemContext directory, char16_t* dn,
                           uint32_t* dnSize) {
  if (!gssLibraryLoaded()) {
    gssTraceSaslText(context->kovoID, GSS_LABEL_DISPLAY_NAME, "the GSSAPI library is not loaded");
    return KOVO_ERR_FAILURE;
  }
  OM_uint32 minor = 0;
  gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
  const OM_uint32 major = gssDisplayNameDl(&minor, context->clientName, &text, nullptr);
  if (GSS_ERROR(major)) {
    gssTraceSaslStatus(context->kovoID, GSS_LABEL_DISPLAY_NAME, major, minor);
    return gssStatusToError(major, minor);
  }
  // The lookup works on its own terminated copy; a name with an embedded NUL would name
  // someone else once cut there, so it is refused.
  char* name = nullptr;
  int32_t rc = KOVO_ERR_BAD_ARGUMENT;
  if (text.value != nullptr && std::memchr(text.value, 0, text.length) == nullptr) {
    name = static_cast<char*>(std::malloc(text.length + 1));
    rc = KOVO_ERR_NO_MEMORY;
    if (name != nullptr) {
      std::memcpy(name, text.value, text.length);
      name[text.length] = '\0';
      rc = 0;
    }
  }
  gss_release_buffer(&minor, &text);
  if (rc != 0) return rc;
  rc = vem_lsm__resolve_user_name(context->kovoID, directory, name, dn, dnSize);
  std::free(name);
  return rc;
}
