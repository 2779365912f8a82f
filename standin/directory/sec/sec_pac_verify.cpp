// vem_sec_verify_pac_signatures_keytab: checks a PAC's server signature with the service key.
//
// The PAC does not name the service it was issued for, so every key of the keytab whose
// enctype can make the PAC's server checksum type is tried; the signature holds when one of
// them verifies it. The KDC's signature is not checked: only the KDC holds its key.
#include <krb5.h>

#include <cerrno>

#include "platform/vemsdk.h"

namespace {

constexpr krb5_ui_4 kPacServerChecksum = 6;  // PAC_SERVER_CHECKSUM

// Reads the checksum type at the start of the PAC's server-checksum buffer; returns 0 or a code.
krb5_error_code serverChecksumType(krb5_context kcontext, krb5_pac pac, krb5_cksumtype* type) {
  krb5_data data{};
  krb5_error_code rc = krb5_pac_get_buffer(kcontext, pac, kPacServerChecksum, &data);
  if (rc != 0) return rc;
  if (data.length < 4) {
    krb5_free_data_contents(kcontext, &data);
    return KRB5_BAD_MSIZE;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(data.data);
  *type = static_cast<krb5_cksumtype>(static_cast<uint32_t>(b[0]) | (b[1] << 8) | (b[2] << 16) |
                                      (static_cast<uint32_t>(b[3]) << 24));
  krb5_free_data_contents(kcontext, &data);
  return 0;
}

// Tells whether a key of this enctype can make checksums of the given type.
bool enctypeMakes(krb5_context kcontext, krb5_enctype enctype, krb5_cksumtype type) {
  unsigned int count = 0;
  krb5_cksumtype* types = nullptr;
  if (krb5_c_keyed_checksum_types(kcontext, enctype, &count, &types) != 0) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) found = types[i] == type;
  krb5_free_cksumtypes(kcontext, types);
  return found;
}

// Tries every suitable key of the keytab on the parsed PAC; sets *valid when one verifies it.
krb5_error_code tryKeytab(krb5_context kcontext, krb5_keytab keytab, krb5_pac pac,
                          krb5_cksumtype type, int32_t* valid) {
  krb5_kt_cursor cursor{};
  krb5_error_code rc = krb5_kt_start_seq_get(kcontext, keytab, &cursor);
  if (rc != 0) return rc;
  krb5_keytab_entry entry{};
  while (*valid == 0 && (rc = krb5_kt_next_entry(kcontext, keytab, &entry, &cursor)) == 0) {
    if (enctypeMakes(kcontext, entry.key.enctype, type) &&
        krb5_pac_verify(kcontext, pac, 0, nullptr, &entry.key, nullptr) == 0) {
      *valid = 1;
    }
    krb5_free_keytab_entry_contents(kcontext, &entry);
  }
  krb5_kt_end_seq_get(kcontext, keytab, &cursor);
  return rc == KRB5_KT_END || *valid != 0 ? 0 : rc;
}

}  // namespace

// Checks the PAC's server signature with the keytab's service keys (the process's default
// keytab when keytab is null); *valid gets 1 when it holds, else 0; returns 0 or the Kerberos
// code of a PAC or keytab that cannot be read.
extern "C" VEM_SDK_API krb5_error_code vem_sec_verify_pac_signatures_keytab(krb5_context kcontext,
                                                                            krb5_keytab keytab,
                                                                            const void* pac,
                                                                            uint32_t length,
                                                                            int32_t* valid) {
  if (valid == nullptr) return EINVAL;
  *valid = 0;
  if (kcontext == nullptr || pac == nullptr || length == 0) return EINVAL;
  krb5_pac parsed = nullptr;
  krb5_error_code rc = krb5_pac_parse(kcontext, pac, length, &parsed);
  if (rc != 0) return rc;
  krb5_cksumtype type = 0;
  rc = serverChecksumType(kcontext, parsed, &type);
  krb5_keytab own = nullptr;
  if (rc == 0 && keytab == nullptr) {
    rc = krb5_kt_default(kcontext, &own);
    keytab = own;
  }
  if (rc == 0) rc = tryKeytab(kcontext, keytab, parsed, type, valid);
  if (own != nullptr) krb5_kt_close(kcontext, own);
  krb5_pac_free(kcontext, parsed);
  return rc;
}
