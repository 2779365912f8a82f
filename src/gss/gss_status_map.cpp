// Mapping of GSS status values to host codes.
#include "gss/gss_status.h"

namespace {

// One row of the major-status table: a whole major value and its host code.
struct GssStatusRow {
  uint32_t major;
  int32_t code;
};

// Majors with a fixed host code; the first matching row wins.
constexpr GssStatusRow gssStatusTable[] = {
    {GSS_S_COMPLETE, 0},
    {GSS_S_CONTINUE_NEEDED, 0},
    {GSS_S_BAD_MECH, -1693},
    {GSS_S_BAD_NAME, -1648},
    {GSS_S_BAD_NAMETYPE, -1648},
    {GSS_S_NO_CRED, -1658},
    {GSS_S_DEFECTIVE_CREDENTIAL, -1658},
    {GSS_S_NO_CONTEXT, -1655},
    {GSS_S_DEFECTIVE_TOKEN, -1632},
    {GSS_S_CREDENTIALS_EXPIRED, -1644},
    {GSS_S_CONTEXT_EXPIRED, -1644},
    {GSS_S_BAD_QOP, -1636},
    {GSS_S_UNAUTHORIZED, -1659},
};

}  // namespace

// Returns the code of the first row equal to the whole major value, else a code by the minor.
int32_t gssStatusToError(uint32_t major, uint32_t minor) {
  for (const GssStatusRow& row : gssStatusTable) {
    if (row.major == major) return row.code;
  }
  if (minor == GSS_MINOR_NO_MEMORY) return KOVO_ERR_NO_MEMORY;
  if (minor == GSS_MINOR_BAD_INPUT) return KOVO_ERR_BAD_ARGUMENT;
  return KOVO_ERR_FAILURE;
}

bool gssMessageRefused(uint32_t major) {
  return GSS_ERROR(major) || GSS_SUPPLEMENTARY_INFO(major) != 0;
}
