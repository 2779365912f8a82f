// The user mapping of an authenticated client: the PAC path (signature, logon information,
// the user SID and the logon domain's checks), the negotiated mechanism, and what is stored.
#include <krb5.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "directory/kovo_directory.h"
#include "directory/sec/vem_sec_test.h"
#include "gss/gss_login.h"
#include "gss/gss_sasl.h"
#include "gss_test_support.h"
#include "lsm/lsm_authz.h"

using namespace gsstest;

namespace {

constexpr OM_uint32 kFlags = GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG;

class GssUserTest : public GssFixture {
 protected:
  void TearDown() override {
    vem_sec_test_clear_pac();
    GssFixture::TearDown();
  }

  // Makes a PAC for jdoe signed with the service key of the keytab (or a random key), with a
  // logon-information buffer of these bytes when given, or from these unsigned PAC bytes, and
  // hands it to the stand-in SDK.
  void usePac(const Bytes* logonInfo, bool serviceKey, const Bytes* unsignedPac = nullptr) {
    krb5_context k = nullptr;
    ASSERT_EQ(krb5_init_context(&k), 0);
    krb5_keytab keytab = nullptr;
    ASSERT_EQ(krb5_kt_resolve(k, ("FILE:" + realm().dir + "/ldap.keytab").c_str(), &keytab), 0);
    krb5_principal service = nullptr, client = nullptr;
    ASSERT_EQ(krb5_parse_name(k, ("ldap/" + realm().host + "@" + realm().name).c_str(), &service),
              0);
    ASSERT_EQ(krb5_parse_name(k, ("jdoe@" + realm().name).c_str(), &client), 0);
    krb5_keytab_entry entry{};
    ASSERT_EQ(krb5_kt_get_entry(k, keytab, service, 0, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &entry),
              0);
    krb5_keyblock other{};
    ASSERT_EQ(krb5_c_make_random_key(k, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &other), 0);
    krb5_pac pac = nullptr;
    if (unsignedPac != nullptr) {
      ASSERT_EQ(krb5_pac_parse(k, unsignedPac->data(), unsignedPac->size(), &pac), 0);
    } else {
      ASSERT_EQ(krb5_pac_init(k, &pac), 0);
    }
    if (logonInfo != nullptr) {
      krb5_data data = {0, static_cast<unsigned int>(logonInfo->size()),
                        reinterpret_cast<char*>(const_cast<uint8_t*>(logonInfo->data()))};
      ASSERT_EQ(krb5_pac_add_buffer(k, pac, 1, &data), 0);
    }
    krb5_data signedPac{};
    ASSERT_EQ(krb5_pac_sign(k, pac, time(nullptr), client, serviceKey ? &entry.key : &other,
                            &entry.key, &signedPac),
              0);
    vem_sec_test_set_pac(signedPac.data, signedPac.length);
    krb5_free_data_contents(k, &signedPac);
    krb5_pac_free(k, pac);
    krb5_free_keyblock_contents(k, &other);
    krb5_free_keytab_entry_contents(k, &entry);
    krb5_free_principal(k, client);
    krb5_free_principal(k, service);
    krb5_kt_close(k, keytab);
    krb5_free_context(k);
  }

  // Runs a Kerberos bind up to the choice and returns the choice step.
  Step bindToChoice() {
    Initiator client("jdoe", &kMechKrb5, kFlags);
    kerberosToOffer(client);
    return choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "");
  }
};

// A domain SID of the sample domain with room for more sub-authorities.
struct SidBytes {
  alignas(4) uint8_t bytes[SID_HEADER_SIZE + 4 * 16] = {};
  SID* sid() { return reinterpret_cast<SID*>(bytes); }
};

SidBytes sampleDomainSid() {
  SidBytes s;
  s.bytes[0] = 1;
  s.bytes[1] = 4;
  s.bytes[7] = 5;
  const uint32_t subs[4] = {21, 3623811015u, 3361044348u, 30300820u};
  std::memcpy(s.bytes + SID_HEADER_SIZE, subs, sizeof subs);
  return s;
}

}  // namespace

// A PAC that verifies but has no logon information is no PAC: the principal name maps the
// user and no PAC attribute is stored.
TEST_F(GssUserTest, VerifiedPacWithoutLogonInfoUsesThePrincipalName) {
  usePac(nullptr, true);
  Step step = bindToChoice();
  EXPECT_EQ(step.rc, 0);
  EXPECT_EQ(step.status, 0x11u);
  auto dn = kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN);
  ASSERT_TRUE(dn.has_value());
  EXPECT_EQ(utf16Value(*dn), "CN=John Doe,CN=Users,DC=kovo,DC=test");
  EXPECT_FALSE(kovo_host::method_attribute(kovoID, METHOD_KERBEROS, GSS_ATTR_PAC).has_value());
  EXPECT_EQ(verdict(0).status, 0x25u);
}

// The ticket's own PAC (an MIT KDC's, without logon information) takes the same path.
TEST_F(GssUserTest, KdcPacTakesThePrincipalNamePath) {
  Step step = bindToChoice();
  EXPECT_EQ(step.rc, 0);
  EXPECT_TRUE(kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN).has_value());
  EXPECT_FALSE(kovo_host::method_attribute(kovoID, METHOD_KERBEROS, GSS_ATTR_PAC).has_value());
}

// A PAC whose signature does not hold, and one whose logon information cannot be decoded,
// fail the authorising step.
TEST_F(GssUserTest, BadPacsFailTheStep) {
  usePac(nullptr, false);
  Step step = bindToChoice();
  EXPECT_EQ(step.rc, KOVO_ERR_FAILURE);
  EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_FALSE(kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN).has_value());

  kovo_host::session_discard(kovoID);
  kovoID = kovo_host::session_create();
  const Bytes garbage(24, 0xEE);
  usePac(&garbage, true);
  step = bindToChoice();
  EXPECT_EQ(step.rc, GSS_ERR_NO_LOGON_INFO);
  EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);

  // A signed PAC whose buffer table names the logon information twice has no usable logon
  // information: refused, not taken for a PAC without one.
  kovo_host::session_discard(kovoID);
  kovoID = kovo_host::session_create();
  Bytes twice = {2, 0, 0, 0, 0, 0, 0, 0,                                // two buffers, version 0
                 1, 0, 0, 0, 8, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0,      // type 1 at 40
                 1, 0, 0, 0, 8, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0};     // type 1 again at 48
  twice.resize(56, 0xEE);
  usePac(nullptr, true, &twice);
  step = bindToChoice();
  EXPECT_EQ(step.rc, GSS_ERR_NO_LOGON_INFO);
  EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_FALSE(kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN).has_value());
}

// The negotiated mechanism: NTLM is entered as Kerberos and reads no PAC; any other mechanism
// is refused with -1693 and nothing is stored.
TEST_F(GssUserTest, NegotiatedMechanism) {
  static gss_OID_desc ntlm = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
  static gss_OID_desc other = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x03")};
  {
    Initiator client("jdoe", &kMechKrb5, kFlags);
    kerberosToOffer(client);
    usePac(nullptr, false);  // would fail if it were read
    record()->mechType = &ntlm;
    Step step = choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "");
    ASSERT_EQ(step.rc, 0);
    LoginMethodList list;
    std::memcpy(&list, step.out.data(), sizeof list);
    EXPECT_EQ(list.entries[0].methodId, METHOD_KERBEROS);
    EXPECT_EQ(record()->method, static_cast<int32_t>(METHOD_KERBEROS));
    EXPECT_TRUE(kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN).has_value());
  }
  kovo_host::session_discard(kovoID);
  kovo_host::reset();
  kovoID = kovo_host::session_create();
  {
    Initiator client("jdoe", &kMechKrb5, kFlags);
    kerberosToOffer(client);
    record()->mechType = &other;
    Step step = choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "");
    EXPECT_EQ(step.rc, KOVO_ERR_NOT_SUPPORTED);
    EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
    EXPECT_TRUE(kovo_host::attribute_numbers(kovoID).empty());
    EXPECT_TRUE(kovo_host::login_sequence_requests().empty());
  }
  EXPECT_EQ(kovo_directory_open_contexts(), 0u);
}

// The user SID of the logon information: domain SID + RID, found or not; the logon domain's
// name is terminated only within its buffer, and a SID that cannot take one more
// sub-authority is refused.
TEST_F(GssUserTest, PacSidToDn) {
  VemContext directory = VEM_NO_CONTEXT;
  ASSERT_EQ(vem_zel_create_context(getpid(), &directory), 0);
  SidBytes domainSid = sampleDomainSid();
  char16_t name[8] = {u'K', u'O', u'V', u'O', u'!', u'!', u'!', u'!'};
  KERB_VALIDATION_INFO info{};
  info.LogonDomainName = {8, 10, name};
  info.LogonDomainId = domainSid.sid();
  info.UserId = 1104;
  char16_t dn[LSM_DN_ROOM / 2] = {};
  uint32_t size = LSM_DN_ROOM;

  ASSERT_EQ(gssPacSidToDn(directory, &info, dn, &size), 0);
  EXPECT_EQ(kovo_host::utf16_to_utf8(std::span<const char16_t>(dn, size / 2)),
            "CN=John Doe,CN=Users,DC=kovo,DC=test");
  EXPECT_EQ(dn[size / 2], 0);
  EXPECT_EQ(name[4], 0);  // terminated at its length
  EXPECT_EQ(name[5], u'!');
  EXPECT_EQ(domainSid.sid()->SubAuthorityCount, 4);  // the domain SID is not changed

  info.UserId = 9999;
  size = LSM_DN_ROOM;
  EXPECT_EQ(gssPacSidToDn(directory, &info, dn, &size), VEM_ERR_NO_SUCH_ENTRY);

  struct Case {
    uint16_t length, maximum;
    int32_t rc;
  };
  const Case lengths[] = {{8, 8, -1637}, {7, 10, -1637}, {8, 9, -1637}, {10, 8, -1637},
                          {0, 2, 0},     {6, 8, 0}};
  info.UserId = 1104;
  for (const Case& c : lengths) {
    name[c.length / 2 < 8 ? c.length / 2 : 7] = u'!';
    info.LogonDomainName.Length = c.length;
    info.LogonDomainName.MaximumLength = c.maximum;
    size = LSM_DN_ROOM;
    EXPECT_EQ(gssPacSidToDn(directory, &info, dn, &size), c.rc) << c.length << "/" << c.maximum;
  }
  info.LogonDomainName = {6, 8, name};

  domainSid.bytes[1] = 15;
  size = LSM_DN_ROOM;
  EXPECT_EQ(gssPacSidToDn(directory, &info, dn, &size), -1637);
  domainSid.bytes[1] = 4;

  info.LogonDomainId = nullptr;
  EXPECT_EQ(gssPacSidToDn(directory, &info, dn, &size), -1643);
  info.LogonDomainId = domainSid.sid();
  info.LogonDomainName.Buffer = nullptr;
  EXPECT_EQ(gssPacSidToDn(directory, &info, dn, &size), -1643);
  vem_zel_free_context(&directory);
  EXPECT_EQ(kovo_directory_open_contexts(), 0u);
}

// A client name whose display text holds a NUL is refused: cut at the NUL it would name
// another user.
TEST_F(GssUserTest, DisplayNameWithEmbeddedNulIsRefused) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  kerberosToOffer(client);
  OM_uint32 minor = 0;
  ASSERT_EQ(gss_release_name(&minor, &record()->clientName), GSS_S_COMPLETE);
  char text[] = "jdoe\0@OTHER.REALM";
  gss_buffer_desc name = {sizeof text - 1, text};
  ASSERT_EQ(gss_import_name(&minor, &name, GSS_C_NT_USER_NAME, &record()->clientName),
            GSS_S_COMPLETE);
  Step step = choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "");
  EXPECT_EQ(step.rc, KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_FALSE(kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN).has_value());
}

// An empty PAC is no PAC (-1665), and the block it came in is released all the same: the
// process heap does not grow however often it is handed out.
TEST_F(GssUserTest, EmptyPacIsReleased) {
  vem_sec_test_set_pac(nullptr, 0);
  VemContext directory = VEM_NO_CONTEXT;
  ASSERT_EQ(vem_zel_create_context(getpid(), &directory), 0);
  const auto map = [&] {
    uint64_t pacLength = 7;
    void* pac = reinterpret_cast<void*>(1);
    char16_t dn[LSM_DN_ROOM / 2] = {};
    uint32_t size = LSM_DN_ROOM;
    // The test PAC is handed out for any context that is not null.
    EXPECT_EQ(gssPacToUserDn(directory, reinterpret_cast<gss_ctx_id_t>(&pacLength), &pacLength,
                             &pac, dn, &size),
              KOVO_ERR_NO_ATTRIBUTE);
    EXPECT_EQ(pac, nullptr);
    EXPECT_EQ(pacLength, 0u);
    kovo_directory_clear_calls();  // the stand-in's record of calls is no part of it
  };
  for (int i = 0; i < 32; ++i) map();  // the libraries' own caches settle first
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 64; ++i) map();
  EXPECT_EQ(mallinfo2().uordblks, before) << "bytes left on the heap by 64 empty PACs";
  vem_zel_free_context(&directory);
}
