// The table of GSS mechanisms a bind may negotiate, and the lookup of a mechanism's method id.
#include <cstring>

#include "gss/gss_login.h"

namespace {

// DER content bytes of 1.2.840.113554.1.2.2 (Kerberos V5).
constexpr unsigned char gssKerberosOid[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
// DER content bytes of 1.3.6.1.4.1.311.2.2.10 (NTLMSSP).
constexpr unsigned char gssNtlmOid[10] = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                          0x82, 0x37, 0x02, 0x02, 0x0A};

}  // namespace

const GssMechanismRow gssMechanismTable[2] = {
    {METHOD_KERBEROS, {sizeof gssKerberosOid, const_cast<unsigned char*>(gssKerberosOid)}},
    {METHOD_NTLM, {sizeof gssNtlmOid, const_cast<unsigned char*>(gssNtlmOid)}},
};

int32_t gssMechToMethod(gss_const_OID oid) {
  if (oid == GSS_C_NO_OID) return -1;
  for (const GssMechanismRow& row : gssMechanismTable) {
    if (row.oid.length == oid->length && oid->elements != nullptr &&
        std::memcmp(row.oid.elements, oid->elements, oid->length) == 0) {
      return static_cast<int32_t>(row.methodId);
    }
  }
  return -1;
}
