// Support of the GSSAPI end-to-end tests: the test realm (read before the first Kerberos call
// of the process), the realm's service key, and PACs made here with MIT's krb5_pac functions
// around a logon-information buffer encoded here in NDR.
#pragma once

#include <krb5.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/bind_gss.h"

namespace gss_test {

using Bytes = std::vector<uint8_t>;

// The realm of the test run (KOVO_KDC_DIR), read by main; null when there is none.
const kovo_gss::Realm* realm();

// The realm's service keytab ("FILE:<dir>/ldap.keytab").
std::string service_keytab();

// The domain SID of the sample directory's domain KOVO and RIDs of its objects.
inline constexpr uint32_t kDomainSubAuthorities[] = {21, 3623811015u, 3361044348u, 30300820u};
inline constexpr uint32_t kRidJdoe = 1104;
inline constexpr uint32_t kRidMmajor = 1105;
inline constexpr uint32_t kRidUnknown = 4242;

// What a logon-information buffer holds (the fields the tests vary).
struct LogonInfoSpec {
  std::u16string effectiveName = u"jdoe";
  std::u16string fullName = u"John Doe";
  std::u16string logonServer = u"DC1";
  std::u16string logonDomainName = u"KOVO";
  std::optional<uint16_t> domainNameLength;     // Length in bytes (default: the text's)
  std::optional<uint16_t> domainNameMaxLength;  // MaximumLength (default: Length + 2)
  bool nullDomainName = false;
  bool nullDomainSid = false;
  uint32_t userId = kRidJdoe;
  uint32_t primaryGroupId = 513;
  std::vector<std::pair<uint32_t, uint32_t>> groups = {{513, 7}, {512, 7}};
  std::vector<uint32_t> domainSubAuthorities{std::begin(kDomainSubAuthorities),
                                             std::end(kDomainSubAuthorities)};
  bool extraSid = true;  // one extra SID after the domain SID, as real PACs carry
};

// Encodes a logon-information buffer (NDR type serialisation, little endian).
Bytes logon_info(const LogonInfoSpec& spec);

// Reads the key of a principal ("ldap/dc1.kovo.test@KOVO.TEST") from the service keytab.
bool service_key(krb5_context kcontext, const std::string& principal, krb5_keyblock* key);

// Makes a PAC with the given buffers (type, bytes) and signs it with the server key and a
// random KDC key; returns the PAC's bytes, or none when MIT refuses.
std::optional<Bytes> signed_pac(krb5_context kcontext,
                                const std::vector<std::pair<uint32_t, Bytes>>& buffers,
                                const krb5_keyblock& serverKey, const std::string& client);

// The service key's principal in the test realm.
std::string service_principal();

}  // namespace gss_test
