// Verification of a PAC with the keytab's service key and decoding of its logon information.
#include <krb5.h>

#include <cstdint>
#include <cstdlib>

#include "gss/gss_login.h"
#include "lsm/lsm_authz.h"

// PAC buffer type of the logon information.
static constexpr uint32_t GSS_PAC_LOGON_INFO = 1;

namespace {

// The Kerberos resources of one verification, released together.
struct PacVerifyResources {
  krb5_context kcontext = nullptr;
  krb5_keytab keytab = nullptr;
  char* keytabName = nullptr;
  ~PacVerifyResources() {
    if (keytab != nullptr) krb5_kt_close(kcontext, keytab);
    if (kcontext != nullptr) krb5_free_context(kcontext);
    vem_free_string(&keytabName);
  }
};

}  // namespace

// Checks the signatures, finds and decodes the logon information; returns 0 with the record,
// -1631, -1638, -1665 (no PAC data, or a PAC without logon information), -1647, -1640 or -1637.
int32_t gssVerifyPac(const gss_buffer_desc* pacData, KERB_VALIDATION_INFO** info) {
  *info = nullptr;
  PacVerifyResources kerberos;
  if (krb5_init_context(&kerberos.kcontext) != 0) {
    kerberos.kcontext = nullptr;
    return GSS_ERR_NO_KRB5_CONTEXT;
  }
  kerberos.keytabName = vem_lsm__keytab_name();
  if (kerberos.keytabName != nullptr &&
      krb5_kt_resolve(kerberos.kcontext, kerberos.keytabName, &kerberos.keytab) != 0) {
    kerberos.keytab = nullptr;
    return GSS_ERR_NO_KEYTAB;
  }
  if (pacData == nullptr || pacData->value == nullptr || pacData->length == 0) {
    return KOVO_ERR_NO_ATTRIBUTE;
  }
  if (pacData->length > UINT32_MAX) return KOVO_ERR_BAD_LENGTH;
  const auto length = static_cast<uint32_t>(pacData->length);

  int32_t valid = 0;
  if (vem_sec_verify_pac_signatures_keytab(kerberos.kcontext, kerberos.keytab, pacData->value,
                                           length, &valid) != 0 ||
      valid == 0) {
    return KOVO_ERR_FAILURE;
  }
  // A verified PAC without logon information (as MIT KDCs issue) is no PAC for the mapping;
  // one whose buffer table cannot be read has no usable logon information.
  const uint8_t* buffer = nullptr;
  uint32_t bufferLength = 0;
  const int32_t located = vem_sec_locate_pac_info_buffer(pacData->value, length, GSS_PAC_LOGON_INFO,
                                                         &buffer, &bufferLength);
  if (located == VEM_ERR_NO_SUCH_ENTRY) return KOVO_ERR_NO_ATTRIBUTE;
  if (located != 0) return GSS_ERR_NO_LOGON_INFO;
  KERB_VALIDATION_INFO* decoded = nullptr;
  if (vem_sec__decode_validation_info(bufferLength, buffer, &decoded) != 0 || decoded == nullptr) {
    if (decoded != nullptr) {
      free_KERB_VALIDATION_INFO(decoded);
      std::free(decoded);
    }
    return GSS_ERR_NO_LOGON_INFO;
  }
  *info = decoded;
  return 0;
}
