// Support of the GSSAPI end-to-end tests (see gss_support.h).
#include "gss_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gss_test {

namespace {

kovo_gss::Realm g_realm;
bool g_haveRealm = false;

// Writes NDR with alignment counted from the start of the object.
struct NdrWriter {
  Bytes b;
  // Pads with zeros to a multiple of n.
  void align(size_t n) {
    while (b.size() % n != 0) b.push_back(0);
  }
  // Appends one byte.
  void u8(uint8_t v) { b.push_back(v); }
  // Appends an aligned little-endian u16.
  void u16(uint16_t v) {
    align(2);
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  // Appends an aligned little-endian u32.
  void u32(uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

// A string of the record with the lengths of the fixed part.
struct NdrString {
  std::u16string text;
  uint16_t length;
  uint16_t maxLength;
  bool present;
};

// A present string whose Length and MaximumLength are the text's.
NdrString make_string(const std::u16string& text) {
  auto n = static_cast<uint16_t>(text.size() * 2);
  return NdrString{text, n, n, true};
}

// Writes a string's fixed part; referent ids count up from *next.
void string_header(NdrWriter* w, const NdrString& s, uint32_t* next) {
  w->u16(s.length);
  w->u16(s.maxLength);
  w->u32(s.present ? (*next += 4) : 0);
}

// Writes a string's characters (its deferred part).
void string_body(NdrWriter* w, const NdrString& s) {
  if (!s.present) return;
  w->u32(s.maxLength / 2u);
  w->u32(0);
  w->u32(s.length / 2u);
  for (uint32_t i = 0; i < s.length / 2u; ++i) w->u16(i < s.text.size() ? s.text[i] : 0);
}

// Writes an RPC_SID of authority 5 (NT).
void sid_body(NdrWriter* w, const std::vector<uint32_t>& subs) {
  w->u32(static_cast<uint32_t>(subs.size()));
  w->u8(1);
  w->u8(static_cast<uint8_t>(subs.size()));
  for (uint8_t a : {0, 0, 0, 0, 0, 5}) w->u8(a);
  for (uint32_t s : subs) w->u32(s);
}

}  // namespace

// Returns the test run's realm, or null.
const kovo_gss::Realm* realm() { return g_haveRealm ? &g_realm : nullptr; }

// Returns the service keytab's name.
std::string service_keytab() { return "FILE:" + g_realm.dir + "/ldap.keytab"; }

// Returns the service principal's name.
std::string service_principal() { return "ldap/" + g_realm.host + "@" + g_realm.name; }

// Encodes the logon information.
Bytes logon_info(const LogonInfoSpec& spec) {
  NdrWriter w;
  uint32_t next = 0x20000;
  w.u32(next);  // the unique pointer to the record
  for (int i = 0; i < 6; ++i) {  // six FILETIMEs
    w.u32(0x11111111u * (i + 1));
    w.u32(0x01D00000u);
  }
  NdrString strings[6] = {make_string(spec.effectiveName), make_string(spec.fullName),
                          make_string(u""),               make_string(u""),
                          make_string(u""),               make_string(u"")};
  for (const NdrString& s : strings) string_header(&w, s, &next);
  w.u16(12);  // LogonCount
  w.u16(0);   // BadPasswordCount
  w.u32(spec.userId);
  w.u32(spec.primaryGroupId);
  w.u32(static_cast<uint32_t>(spec.groups.size()));
  w.u32(spec.groups.empty() ? 0 : (next += 4));
  w.u32(0x20);  // UserFlags
  for (int i = 0; i < 16; ++i) w.u8(0);
  NdrString server = make_string(spec.logonServer);
  NdrString domain = make_string(spec.logonDomainName);
  domain.length = spec.domainNameLength.value_or(domain.length);
  domain.maxLength = spec.domainNameMaxLength.value_or(static_cast<uint16_t>(domain.length + 2));
  domain.present = !spec.nullDomainName;
  string_header(&w, server, &next);
  string_header(&w, domain, &next);
  w.u32(spec.nullDomainSid ? 0 : (next += 4));
  w.u32(0);
  w.u32(0);           // Reserved1
  w.u32(0x210);       // UserAccountControl
  w.u32(0);           // SubAuthStatus
  for (int i = 0; i < 4; ++i) w.u32(0);  // two FILETIMEs
  w.u32(0);           // FailedILogonCount
  w.u32(0);           // Reserved3
  w.u32(spec.extraSid ? 1 : 0);
  w.u32(spec.extraSid ? (next += 4) : 0);
  w.u32(0);  // ResourceGroupDomainSid
  w.u32(0);  // ResourceGroupCount
  w.u32(0);  // ResourceGroupIds
  for (const NdrString& s : strings) string_body(&w, s);
  if (!spec.groups.empty()) {
    w.u32(static_cast<uint32_t>(spec.groups.size()));
    for (const auto& g : spec.groups) {
      w.u32(g.first);
      w.u32(g.second);
    }
  }
  string_body(&w, server);
  // The domain name's characters: as many units as its Length gives, from the text.
  string_body(&w, domain);
  if (!spec.nullDomainSid) sid_body(&w, spec.domainSubAuthorities);
  if (spec.extraSid) {
    w.u32(1);
    w.u32(next += 4);
    w.u32(7);
    sid_body(&w, {21, 1, 2, 3, 1000});
  }
  w.align(8);
  Bytes out = {0x01, 0x10, 0x08, 0x00, 0xCC, 0xCC, 0xCC, 0xCC};
  auto n = static_cast<uint32_t>(w.b.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(0);
  out.insert(out.end(), w.b.begin(), w.b.end());
  return out;
}

// Reads a principal's aes256 key from the service keytab.
bool service_key(krb5_context kcontext, const std::string& principal, krb5_keyblock* key) {
  krb5_keytab keytab = nullptr;
  krb5_principal p = nullptr;
  if (krb5_kt_resolve(kcontext, service_keytab().c_str(), &keytab) != 0) return false;
  bool ok = krb5_parse_name(kcontext, principal.c_str(), &p) == 0;
  krb5_keytab_entry entry{};
  ok = ok && krb5_kt_get_entry(kcontext, keytab, p, 0, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &entry) == 0;
  if (ok) {
    ok = krb5_copy_keyblock_contents(kcontext, &entry.key, key) == 0;
    krb5_free_keytab_entry_contents(kcontext, &entry);
  }
  if (p != nullptr) krb5_free_principal(kcontext, p);
  krb5_kt_close(kcontext, keytab);
  return ok;
}

// Makes and signs a PAC.
std::optional<Bytes> signed_pac(krb5_context kcontext,
                                const std::vector<std::pair<uint32_t, Bytes>>& buffers,
                                const krb5_keyblock& serverKey, const std::string& client) {
  krb5_pac pac = nullptr;
  if (krb5_pac_init(kcontext, &pac) != 0) return std::nullopt;
  bool ok = true;
  for (const auto& [type, bytes] : buffers) {
    krb5_data d{KV5M_DATA, static_cast<unsigned int>(bytes.size()),
                reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()))};
    ok = ok && krb5_pac_add_buffer(kcontext, pac, type, &d) == 0;
  }
  krb5_keyblock kdcKey{};
  ok = ok && krb5_c_make_random_key(kcontext, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &kdcKey) == 0;
  krb5_principal p = nullptr;
  ok = ok && krb5_parse_name(kcontext, client.c_str(), &p) == 0;
  krb5_data out{};
  ok = ok && krb5_pac_sign(kcontext, pac, 1700000000, p, &serverKey, &kdcKey, &out) == 0;
  std::optional<Bytes> result;
  if (ok) {
    const auto* d = reinterpret_cast<const uint8_t*>(out.data);
    result = Bytes(d, d + out.length);
    krb5_free_data_contents(kcontext, &out);
  }
  if (p != nullptr) krb5_free_principal(kcontext, p);
  krb5_free_keyblock_contents(kcontext, &kdcKey);
  krb5_pac_free(kcontext, pac);
  return result;
}

// Reads the realm, when the test run has one, before anything else touches Kerberos.
bool load_realm_from_environment() {
  const char* dir = std::getenv("KOVO_KDC_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  std::string error;
  g_haveRealm = kovo_gss::use_realm(dir, &g_realm, &error);
  // The realm names the service keytab as the default one too; the modules' acceptor
  // credential must come from the identity they register, so the tests have no default.
  unsetenv("KRB5_KTNAME");
  if (!g_haveRealm) std::fprintf(stderr, "gss tests: %s\n", error.c_str());
  return g_haveRealm;
}

}  // namespace gss_test
