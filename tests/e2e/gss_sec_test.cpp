// The stand-in directory's security helpers on real MIT Kerberos: the logon-information
// decoder, the PAC buffer lookup, the PAC signature check with the service keytab (PACs made
// here with krb5_pac_sign, and the PAC of a real ticket of the test realm), and the acceptor
// credential acquired once from the configured keytab.
#include <gssapi/gssapi_krb5.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "directory/kovo_directory.h"
#include "gss_support.h"
#include "platform/vemsdk.h"
#include "sec/vem_sec_test.h"

namespace {

using gss_test::Bytes;
using gss_test::LogonInfoSpec;

constexpr int32_t kMalformed = -641;
constexpr uint32_t kLogonInfo = 1;

// Decodes a buffer; returns the code and the record (owned by the caller through the guard).
struct Decoded {
  int32_t rc = 0;
  KERB_VALIDATION_INFO* info = nullptr;
  explicit Decoded(const Bytes& b) {
    rc = vem_sec__decode_validation_info(static_cast<uint32_t>(b.size()), b.data(), &info);
  }
  ~Decoded() {
    free_KERB_VALIDATION_INFO(info);
    std::free(info);
  }
};

// The UTF-16 text of a decoded string, by its Length.
std::u16string text(const RPC_UNICODE_STRING& s) {
  return s.Buffer == nullptr ? std::u16string() : std::u16string(s.Buffer, s.Length / 2);
}

TEST(ValidationInfo, DecodesTheFieldsTheLoginReads) {
  LogonInfoSpec spec;
  Decoded d(gss_test::logon_info(spec));
  ASSERT_EQ(d.rc, 0);
  ASSERT_NE(d.info, nullptr);
  EXPECT_EQ(d.info->UserId, gss_test::kRidJdoe);
  EXPECT_EQ(d.info->PrimaryGroupId, 513u);
  EXPECT_EQ(text(d.info->EffectiveName), u"jdoe");
  EXPECT_EQ(text(d.info->FullName), u"John Doe");
  EXPECT_EQ(text(d.info->LogonServer), u"DC1");
  EXPECT_EQ(text(d.info->LogonDomainName), u"KOVO");
  EXPECT_EQ(d.info->LogonDomainName.Length, 8);
  EXPECT_EQ(d.info->LogonDomainName.MaximumLength, 10);
  // The buffer holds MaximumLength bytes, so a terminator fits after the text.
  EXPECT_EQ(d.info->LogonDomainName.Buffer[4], u'\0');
  ASSERT_EQ(d.info->GroupCount, 2u);
  EXPECT_EQ(d.info->GroupIds[1].RelativeId, 512u);
  ASSERT_NE(d.info->LogonDomainId, nullptr);
  EXPECT_EQ(d.info->LogonDomainId->Revision, 1);
  ASSERT_EQ(d.info->LogonDomainId->SubAuthorityCount, 4);
  EXPECT_EQ(d.info->LogonDomainId->IdentifierAuthority[5], 5);
  EXPECT_EQ(d.info->LogonDomainId->SubAuthority[0], 21u);
  EXPECT_EQ(d.info->LogonDomainId->SubAuthority[3], 30300820u);
  // Extra SIDs and resource groups are not decoded.
  EXPECT_EQ(d.info->SidCount, 0u);
  EXPECT_EQ(d.info->ExtraSids, nullptr);
}

TEST(ValidationInfo, KeepsNullPointersAndOddLengthsAsSent) {
  struct Case {
    const char* what;
    LogonInfoSpec spec;
  };
  LogonInfoSpec noName;
  noName.nullDomainName = true;
  LogonInfoSpec noSid;
  noSid.nullDomainSid = true;
  LogonInfoSpec full;  // Length == MaximumLength: decoded; the login refuses it
  full.domainNameMaxLength = 8;
  LogonInfoSpec odd;   // odd lengths: the last half unit is not a character
  odd.domainNameLength = 7;
  odd.domainNameMaxLength = 9;
  LogonInfoSpec fifteen;  // a domain SID that is already full
  fifteen.domainSubAuthorities = std::vector<uint32_t>(15, 7);
  LogonInfoSpec noGroups;
  noGroups.groups.clear();
  noGroups.extraSid = false;
  for (const Case& c : {Case{"null name", noName}, Case{"null SID", noSid},
                        Case{"full name", full}, Case{"odd lengths", odd},
                        Case{"15 sub-authorities", fifteen}, Case{"no groups", noGroups}}) {
    SCOPED_TRACE(c.what);
    Decoded d(gss_test::logon_info(c.spec));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.info->LogonDomainName.Buffer == nullptr, c.spec.nullDomainName);
    EXPECT_EQ(d.info->LogonDomainId == nullptr, c.spec.nullDomainSid);
    EXPECT_EQ(d.info->LogonDomainName.Length, c.spec.domainNameLength.value_or(8));
    if (!c.spec.nullDomainSid) {
      EXPECT_EQ(d.info->LogonDomainId->SubAuthorityCount, c.spec.domainSubAuthorities.size());
    }
  }
}

TEST(ValidationInfo, EveryTruncationIsRefusedCleanly) {
  LogonInfoSpec spec;
  spec.extraSid = false;  // the domain SID is the last thing read, then padding to 8
  Bytes b = gss_test::logon_info(spec);
  // The object length in the header covers the whole stream; cut the stream and the header's
  // length alike so that every cut is seen by the record's decoder, and the bare cut too.
  for (size_t n = 0; n < b.size(); ++n) {
    Bytes cut(b.begin(), b.begin() + n);
    Decoded plain(cut);
    EXPECT_NE(plain.rc, 0) << n;
    EXPECT_EQ(plain.info, nullptr);
    if (n >= 16) {
      auto object = static_cast<uint32_t>(n - 16);
      std::memcpy(cut.data() + 8, &object, 4);
      Decoded d(cut);
      // Cuts inside the padding after the last field still decode; all others fail.
      if (d.rc == 0) EXPECT_GE(n, b.size() - 7) << n;
      else EXPECT_EQ(d.rc, kMalformed) << n;
    }
  }
}

TEST(ValidationInfo, RefusesMalformedHeadersAndCounts) {
  Bytes good = gss_test::logon_info(LogonInfoSpec{});
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Offsets into the buffer: 16-byte headers, then the top pointer (16), then the record.
  // The group count is at 16 + 4 + 48 + 48 + 4 + 8 = 128.
  const Case cases[] = {
      {"version 2", 0, 2},
      {"big endian", 1, 0x00},
      {"header length 9", 2, 9},
      {"null top pointer", 16, 0},
      {"group count 3 for 2 groups", 128, 3},
      {"object longer than the buffer", 11, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    if (c.offset == 16) std::memset(b.data() + 16, 0, 4);
    else b[c.offset] = c.value;
    Decoded d(b);
    EXPECT_EQ(d.rc, kMalformed);
    EXPECT_EQ(d.info, nullptr);
  }
  // A SID with 16 sub-authorities is not a SID.
  LogonInfoSpec sixteen;
  sixteen.domainSubAuthorities = std::vector<uint32_t>(16, 7);
  Decoded d(gss_test::logon_info(sixteen));
  EXPECT_EQ(d.rc, kMalformed);
  EXPECT_EQ(vem_sec__decode_validation_info(4, nullptr, nullptr), kMalformed);
}

// A PAC of the given buffers, by hand (no signatures): the lookup needs none.
Bytes raw_pac(const std::vector<std::pair<uint32_t, Bytes>>& buffers) {
  Bytes out(8 + 16 * buffers.size());
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put32(0, static_cast<uint32_t>(buffers.size()));
  uint64_t offset = out.size();
  for (size_t i = 0; i < buffers.size(); ++i) {
    put32(8 + 16 * i, buffers[i].first);
    put32(12 + 16 * i, static_cast<uint32_t>(buffers[i].second.size()));
    std::memcpy(out.data() + 16 + 16 * i, &offset, 8);
    offset += (buffers[i].second.size() + 7) & ~size_t{7};
  }
  for (const auto& [type, bytes] : buffers) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize((out.size() + 7) & ~size_t{7});
  }
  return out;
}

TEST(PacBuffers, FindsABufferByTypeAndRefusesBadTables) {
  Bytes pac = raw_pac({{10, Bytes(5, 0xA)}, {1, Bytes(9, 0x1)}, {6, Bytes(16, 0x6)}});
  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(vem_sec_locate_pac_info_buffer(pac.data(), static_cast<uint32_t>(pac.size()), 1,
                                           &buffer, &length),
            0);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(buffer[0], 0x1);
  EXPECT_EQ(vem_sec_locate_pac_info_buffer(pac.data(), static_cast<uint32_t>(pac.size()), 12,
                                           &buffer, &length),
            VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(buffer, nullptr);

  struct Case {
    const char* what;
    Bytes pac;
  };
  Bytes twice = raw_pac({{1, Bytes(4, 1)}, {1, Bytes(4, 2)}});
  Bytes outside = pac;
  outside[12 + 16] = 0xF0;  // the second buffer's size runs past the end
  Bytes intoTable = pac;
  intoTable[16] = 8;        // the first buffer's offset points into the table
  Bytes manyBuffers = pac;
  manyBuffers[0] = 200;     // more entries than the PAC has room for
  Bytes version = pac;
  version[4] = 1;
  for (const Case& c : {Case{"same type twice", twice}, Case{"size past the end", outside},
                        Case{"offset into the table", intoTable},
                        Case{"too many entries", manyBuffers}, Case{"version 1", version},
                        Case{"short header", Bytes(7, 0)}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vem_sec_locate_pac_info_buffer(c.pac.data(), static_cast<uint32_t>(c.pac.size()), 1,
                                             &buffer, &length),
              kMalformed);
  }
}

// A Kerberos context of the realm for the PAC tests.
class RealmTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gss_test::realm(), nullptr) << "the tests need the KDC fixture (KOVO_KDC_DIR)";
    ASSERT_EQ(krb5_init_context(&kcontext_), 0);
    ASSERT_EQ(krb5_kt_resolve(kcontext_, gss_test::service_keytab().c_str(), &keytab_), 0);
    // The acceptor identity, as a server module registers it at load.
    ASSERT_EQ(krb5_gss_register_acceptor_identity(gss_test::service_keytab().c_str()), 0u);
  }
  void TearDown() override {
    if (keytab_ != nullptr) krb5_kt_close(kcontext_, keytab_);
    if (kcontext_ != nullptr) krb5_free_context(kcontext_);
  }
  // Verifies a PAC with the service keytab; returns the validity, or -1 on an error.
  int verify(const Bytes& pac) {
    int32_t valid = 7;
    krb5_error_code rc = vem_sec_verify_pac_signatures_keytab(
        kcontext_, keytab_, pac.data(), static_cast<uint32_t>(pac.size()), &valid);
    return rc != 0 ? -1 : valid;
  }
  krb5_context kcontext_ = nullptr;
  krb5_keytab keytab_ = nullptr;
};

TEST_F(RealmTest, APacSignedWithTheServiceKeyVerifiesAndItsLogonInfoDecodes) {
  krb5_keyblock key{};
  ASSERT_TRUE(gss_test::service_key(kcontext_, gss_test::service_principal(), &key));
  LogonInfoSpec spec;
  spec.userId = gss_test::kRidMmajor;
  auto pac = gss_test::signed_pac(kcontext_, {{kLogonInfo, gss_test::logon_info(spec)}}, key,
                                  "jdoe@" + gss_test::realm()->name);
  krb5_free_keyblock_contents(kcontext_, &key);
  ASSERT_TRUE(pac.has_value());
  EXPECT_EQ(verify(*pac), 1);

  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(vem_sec_locate_pac_info_buffer(pac->data(), static_cast<uint32_t>(pac->size()),
                                           kLogonInfo, &buffer, &length),
            0);
  KERB_VALIDATION_INFO* info = nullptr;
  ASSERT_EQ(vem_sec__decode_validation_info(length, buffer, &info), 0);
  EXPECT_EQ(info->UserId, gss_test::kRidMmajor);
  free_KERB_VALIDATION_INFO(info);
  std::free(info);
}

TEST_F(RealmTest, APacOfAnotherKeyOrAlteredDoesNotVerify) {
  krb5_keyblock other{};
  ASSERT_EQ(krb5_c_make_random_key(kcontext_, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &other), 0);
  auto foreign = gss_test::signed_pac(
      kcontext_, {{kLogonInfo, gss_test::logon_info(LogonInfoSpec{})}}, other, "jdoe@KOVO.TEST");
  krb5_free_keyblock_contents(kcontext_, &other);
  ASSERT_TRUE(foreign.has_value());
  EXPECT_EQ(verify(*foreign), 0);

  krb5_keyblock key{};
  ASSERT_TRUE(gss_test::service_key(kcontext_, gss_test::service_principal(), &key));
  auto pac = gss_test::signed_pac(kcontext_, {{kLogonInfo, gss_test::logon_info(LogonInfoSpec{})}},
                                  key, "jdoe@KOVO.TEST");
  krb5_free_keyblock_contents(kcontext_, &key);
  ASSERT_TRUE(pac.has_value());
  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(vem_sec_locate_pac_info_buffer(pac->data(), static_cast<uint32_t>(pac->size()),
                                           kLogonInfo, &buffer, &length),
            0);
  Bytes altered = *pac;
  altered[static_cast<size_t>(buffer - pac->data()) + 100] ^= 0x01;  // a bit of the logon info
  EXPECT_EQ(verify(altered), 0);
  EXPECT_EQ(verify(Bytes(8, 0)), -1);  // not a PAC at all
}

// Accepts a context of a realm user with the stand-in's acceptor credential; the caller
// releases *acceptor.
void accept_context(const std::string& user, gss_ctx_id_t* acceptor) {
  const kovo_gss::Realm& r = *gss_test::realm();
  gss_cred_id_t cred = vem_sec_get_gss_acceptor_cred(("ldap@" + r.host).c_str(), nullptr);
  ASSERT_NE(cred, GSS_C_NO_CREDENTIAL);
  kovo_gss::Initiator initiator;
  std::string error;
  ASSERT_TRUE(kovo_gss::initiator_start(&initiator, r, user, "", &kovo_gss::kMechKrb5, 0, &error))
      << error;
  Bytes token;
  ASSERT_FALSE(GSS_ERROR(kovo_gss::initiator_step(&initiator, Bytes(), &token, &error))) << error;
  gss_buffer_desc in{token.size(), token.data()};
  gss_buffer_desc out{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 major = gss_accept_sec_context(&minor, acceptor, cred, &in, GSS_C_NO_CHANNEL_BINDINGS,
                                           nullptr, nullptr, &out, nullptr, nullptr, nullptr);
  gss_release_buffer(&minor, &out);
  kovo_gss::initiator_release(&initiator);
  ASSERT_EQ(major, GSS_S_COMPLETE) << kovo_gss::gss_status_text(major, minor);
}

TEST_F(RealmTest, TheRealTicketsPacVerifiesButHasNoLogonInformation) {
  gss_ctx_id_t acceptor = GSS_C_NO_CONTEXT;
  accept_context("jdoe", &acceptor);
  ASSERT_NE(acceptor, GSS_C_NO_CONTEXT);
  OM_uint32 minor = 0;
  gss_buffer_desc pac{0, nullptr};
  OM_uint32 major = vem_sec_extract_pac_from_sec_context(&minor, acceptor, &pac);
  ASSERT_EQ(major, GSS_S_COMPLETE) << kovo_gss::gss_status_text(major, minor);
  Bytes bytes(static_cast<uint8_t*>(pac.value), static_cast<uint8_t*>(pac.value) + pac.length);
  std::free(pac.value);
  EXPECT_EQ(verify(bytes), 1);
  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(vem_sec_locate_pac_info_buffer(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           kLogonInfo, &buffer, &length),
            VEM_ERR_NO_SUCH_ENTRY);

  // A test PAC replaces the ticket's until it is cleared.
  vem_sec_test_set_pac("\x01\x02\x03", 3);
  ASSERT_EQ(vem_sec_extract_pac_from_sec_context(&minor, acceptor, &pac), GSS_S_COMPLETE);
  EXPECT_EQ(pac.length, 3u);
  std::free(pac.value);
  vem_sec_test_clear_pac();
  ASSERT_EQ(vem_sec_extract_pac_from_sec_context(&minor, acceptor, &pac), GSS_S_COMPLETE);
  EXPECT_EQ(pac.length, bytes.size());
  std::free(pac.value);
  gss_delete_sec_context(&minor, &acceptor, GSS_C_NO_BUFFER);
  EXPECT_EQ(vem_sec_extract_pac_from_sec_context(&minor, GSS_C_NO_CONTEXT, &pac),
            static_cast<OM_uint32>(GSS_S_NO_CONTEXT));
}

TEST_F(RealmTest, TheAcceptorCredentialIsAcquiredOnceFromTheRegisteredKeytab) {
  const kovo_gss::Realm& r = *gss_test::realm();
  std::string service = "ldap@" + r.host;
  uint64_t before = vem_sec_test_acquire_count();
  gss_cred_id_t first = vem_sec_get_gss_acceptor_cred(service.c_str(), nullptr);
  gss_cred_id_t again = vem_sec_get_gss_acceptor_cred(service.c_str(), nullptr);
  ASSERT_NE(first, GSS_C_NO_CREDENTIAL);
  EXPECT_EQ(first, again);
  EXPECT_LE(vem_sec_test_acquire_count() - before, 1u);

  // A service the keytab has no key of gets no credential.
  EXPECT_EQ(vem_sec_get_gss_acceptor_cred("ldap@nohost.kovo.test", nullptr), GSS_C_NO_CREDENTIAL);
  // With aliases in the keytab too, the credential accepts each of them.
  krb5_principal aliases[3] = {nullptr, nullptr, nullptr};
  ASSERT_EQ(krb5_parse_name(kcontext_, ("ldap/DC1@" + r.name).c_str(), &aliases[0]), 0);
  ASSERT_EQ(krb5_parse_name(kcontext_, ("cifs/" + r.host + "@" + r.name).c_str(), &aliases[1]), 0);
  gss_cred_id_t withAliases = vem_sec_get_gss_acceptor_cred(service.c_str(), aliases);
  EXPECT_NE(withAliases, GSS_C_NO_CREDENTIAL);
  EXPECT_NE(withAliases, first);
  EXPECT_EQ(vem_sec_get_gss_acceptor_cred(service.c_str(), aliases), withAliases);
  krb5_free_principal(kcontext_, aliases[0]);
  krb5_free_principal(kcontext_, aliases[1]);

  // The credential comes from the registered acceptor identity, not from the directory's
  // configuration: a registered keytab that does not exist gives none, whatever the setting.
  vem_sec_test_forget_acceptor_creds();
  ASSERT_EQ(krb5_gss_register_acceptor_identity("FILE:/nonexistent/kovo.keytab"), 0u);
  EXPECT_EQ(vem_sec_get_gss_acceptor_cred(service.c_str(), nullptr), GSS_C_NO_CREDENTIAL);
  ASSERT_EQ(krb5_gss_register_acceptor_identity(gss_test::service_keytab().c_str()), 0u);
  EXPECT_NE(vem_sec_get_gss_acceptor_cred(service.c_str(), nullptr), GSS_C_NO_CREDENTIAL);
}

}  // namespace
