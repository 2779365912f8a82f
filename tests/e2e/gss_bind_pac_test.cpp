// The PAC path of a Kerberos bind: the stand-in hands out a PAC made and signed here with the
// service key in place of the ticket's, and the loaded kerbsrv.so maps its SID to the user.
#include <cstring>

#include "gss_bind_support.h"
#include "sec/vem_sec_test.h"

namespace {

using gss_test::BindTest;
using gss_test::Bytes;
using gss_test::LogonInfoSpec;

// Binds jdoe with a PAC of the given logon information, signed with the service key (or with
// a random key when foreign is set).
class PacBindTest : public BindTest {
 protected:
  void TearDown() override {
    vem_sec_test_clear_pac();
    if (kcontext_ != nullptr) krb5_free_context(kcontext_);
    BindTest::TearDown();
  }
  void use_pac(const std::vector<std::pair<uint32_t, Bytes>>& buffers, bool foreign = false) {
    ASSERT_EQ(krb5_init_context(&kcontext_), 0);
    krb5_keyblock key{};
    if (foreign) {
      ASSERT_EQ(krb5_c_make_random_key(kcontext_, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &key), 0);
    } else {
      ASSERT_TRUE(gss_test::service_key(kcontext_, gss_test::service_principal(), &key));
    }
    auto pac = gss_test::signed_pac(kcontext_, buffers, key, "jdoe@" + gss_test::realm()->name);
    krb5_free_keyblock_contents(kcontext_, &key);
    ASSERT_TRUE(pac.has_value());
    vem_sec_test_set_pac(pac->data(), static_cast<uint32_t>(pac->size()));
  }
  kovo_gss::BindResult bind_jdoe(uint32_t method = METHOD_KERBEROS) {
    kovo_gss::BindOptions o;
    o.user = "jdoe";
    o.layer = kovo_gss::kLayerNone;
    return bind(method, o);
  }
  // Starts again with a new session and no PAC.
  void fresh_session() {
    kovo_gss::initiator_release(&initiator_);
    kovo_host::session_discard(kovoID_);
    kovoID_ = kovo_host::session_create();
    if (kcontext_ != nullptr) krb5_free_context(kcontext_);
    kcontext_ = nullptr;
  }
  krb5_context kcontext_ = nullptr;
};

// Through either module: the SPNEGO one maps a Kerberos client by its PAC as well, and stores
// the PAC under the Kerberos method id.
TEST_F(PacBindTest, TheSidOfThePacNamesTheUser) {
  for (const uint32_t method : {METHOD_KERBEROS, METHOD_SPNEGO}) {
    SCOPED_TRACE(method);
    fresh_session();
    LogonInfoSpec spec;
    spec.userId = gss_test::kRidMmajor;  // the PAC, not the principal's name, decides
    use_pac({{1, gss_test::logon_info(spec)}});
    kovo_gss::BindResult r = bind_jdoe(method);
    ASSERT_TRUE(r.success) << r.error;
    const size_t authorising = method == METHOD_KERBEROS ? 2 : r.steps.size() - 2;
    EXPECT_EQ(r.steps[authorising].status,
              KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_AUTHENTICATED);
    EXPECT_EQ(user_dn(), gss_test::kMmajorDn);
    auto stored = kovo_host::method_attribute(kovoID_, METHOD_KERBEROS, u"KERB AUTH DATA PAC");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 8u);
  }
}

// The host refusing the PAC attribute fails the authorising step with its code: the decoded
// PAC is released, and nothing of the login is written.
TEST_F(PacBindTest, RefusedPacAttribute) {
  LogonInfoSpec spec;
  use_pac({{1, gss_test::logon_info(spec)}});
  kovo_host::fail_next_method_attribute(u"KERB AUTH DATA PAC", -1700);
  kovo_gss::BindResult r = bind_jdoe();
  ASSERT_EQ(r.steps.size(), 3u) << r.error;
  EXPECT_EQ(r.steps[2].result, -1700);
  EXPECT_EQ(r.steps[2].status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_FALSE(r.success);
  EXPECT_FALSE(kovo_host::method_attribute(kovoID_, METHOD_KERBEROS, u"KERB AUTH DATA PAC"));
  EXPECT_TRUE(kovo_host::attribute_numbers(kovoID_).empty());
}

TEST_F(PacBindTest, AnUnknownSidFallsBackToTheDomainsGuest) {
  LogonInfoSpec spec;
  spec.userId = gss_test::kRidUnknown;
  use_pac({{1, gss_test::logon_info(spec)}});
  kovo_gss::BindResult r = bind_jdoe();
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(user_dn(), gss_test::kGuestDn);
}

TEST_F(PacBindTest, APacWithoutLogonInformationLeavesItToThePrincipalsName) {
  use_pac({{12, Bytes(16, 0x33)}});
  kovo_gss::BindResult r = bind_jdoe();
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(user_dn(), gss_test::kJdoeDn);
  EXPECT_FALSE(kovo_host::method_attribute(kovoID_, METHOD_KERBEROS, u"KERB AUTH DATA PAC"));
}

TEST_F(PacBindTest, RefusedPacs) {
  struct Case {
    const char* what;
    LogonInfoSpec spec;
    bool foreign;
    int32_t result;  // 0: any failure
  };
  LogonInfoSpec full;
  full.domainNameMaxLength = 8;  // Length 8 fills MaximumLength: no room for a terminator
  LogonInfoSpec oddLength;
  oddLength.domainNameLength = 7;
  LogonInfoSpec noName;
  noName.nullDomainName = true;
  LogonInfoSpec noSid;
  noSid.nullDomainSid = true;
  LogonInfoSpec fullSid;
  fullSid.domainSubAuthorities = std::vector<uint32_t>(15, 9);
  const Case cases[] = {
      {"signed with another key", LogonInfoSpec{}, true, -1647},
      {"domain name fills its buffer", full, false, -1637},
      {"odd domain name length", oddLength, false, -1637},
      {"no domain name", noName, false, -1643},
      {"no domain SID", noSid, false, -1643},
      {"domain SID with 15 sub-authorities", fullSid, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_session();
    use_pac({{1, gss_test::logon_info(c.spec)}}, c.foreign);
    kovo_gss::BindResult r = bind_jdoe();
    ASSERT_EQ(r.steps.size(), 3u) << r.error;
    if (c.result != 0) EXPECT_EQ(r.steps[2].result, c.result);
    else EXPECT_NE(r.steps[2].result, 0);
    EXPECT_NE(r.steps[2].status & KOVO_TRANS_STATUS_FAILED, 0u);
    EXPECT_EQ(r.steps[2].status & KOVO_TRANS_STATUS_SUCCESS, 0u);
    EXPECT_FALSE(kovo_host::attribute(kovoID_, KOVO_ATTR_USER_DN).has_value());
  }
}

}  // namespace
