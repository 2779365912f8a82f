// The load-time set-up of a server module and its undoing: the service-principal aliases from
// the domain controller object, the service name, the registration's order, and the load and
// unload hooks' counting.
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>

#include <cstring>
#include <string>

#include "directory/kovo_directory.h"
#include "directory/sec/vem_sec_test.h"
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"
#include "gss_test_support.h"

using namespace gsstest;

namespace {

// The alias list as principal texts, in order.
std::vector<std::string> aliasTexts(krb5_principal* list) {
  std::vector<std::string> texts;
  krb5_context k = nullptr;
  if (list == nullptr || krb5_init_context(&k) != 0) return texts;
  for (size_t i = 0; list[i] != nullptr; ++i) {
    char* text = nullptr;
    if (krb5_unparse_name(k, list[i], &text) == 0) texts.emplace_back(text);
    krb5_free_unparsed_name(k, text);
  }
  krb5_free_context(k);
  return texts;
}

// Releases an alias list built by a test.
void freeAliases(krb5_principal* list) {
  if (list == nullptr) return;
  krb5_context k = nullptr;
  if (krb5_init_context(&k) != 0) return;
  for (size_t i = 0; list[i] != nullptr; ++i) krb5_free_principal(k, list[i]);
  krb5_free_context(k);
  vem_free(list);
}

// A domain with one domain controller object carrying the given extra lines.
std::string domainWithController(const std::string& controllerLines) {
  return "version: 1\n\n"
         "dn: DC=kovo,DC=test\nobjectClass: domain\nobjectClass: domainDNS\ndc: kovo\n"
         "nETBIOSName: KOVO\nobjectSid:: AQQAAAAAAAUVAAAAx/f+13x3VciUWs4B\n\n"
         "dn: CN=DC1,DC=kovo,DC=test\nobjectClass: computer\ncn: DC1\n"
         "dNSHostName: dc1.kovo.test\nuserAccountControl: 532480\n" +
         controllerLines + "\n";
}

// Builds the aliases anew on a directory of its own (the list built at load is put back).
class GssAliasTest : public GssFixture {
 protected:
  void SetUp() override {
    GssFixture::SetUp();
    saved = gssLdapServiceAliases;
    gssLdapServiceAliases = nullptr;
  }
  void TearDown() override {
    freeAliases(gssLdapServiceAliases);
    gssLdapServiceAliases = saved;
    EXPECT_EQ(kovo_directory_open_contexts(), 0u);
    GssFixture::TearDown();
  }
  int32_t build(const std::string& ldif) {
    char error[256] = {};
    EXPECT_EQ(kovo_directory_load_text(ldif.c_str(), error, sizeof error), 0) << error;
    return GSS_lookupLdapServerAliases();
  }
  krb5_principal* saved = nullptr;
};

}  // namespace

// The list built at load from the sample domain controller: LDAP/ and GC/ names (any letter
// case), the account name, then a cifs/ name per LDAP/ one, all in the default realm.
TEST_F(GssAliasTest, BuiltAtLoadFromTheDomainController) {
  const std::vector<std::string> expected = {
      "ldap/dc1.kovo.test@KOVO.TEST",
      "ldap/dc1.kovo.test/kovo.test@KOVO.TEST",
      "ldap/dc1.kovo.test/KOVO@KOVO.TEST",
      "ldap/DC1@KOVO.TEST",
      "LDAP/dc1.kovo.test/DomainDnsZones.kovo.test@KOVO.TEST",
      "GC/dc1.kovo.test/kovo.test@KOVO.TEST",
      "DC1$@KOVO.TEST",
      "cifs/dc1.kovo.test@KOVO.TEST",
      "cifs/dc1.kovo.test/kovo.test@KOVO.TEST",
      "cifs/dc1.kovo.test/KOVO@KOVO.TEST",
      "cifs/DC1@KOVO.TEST",
      "cifs/dc1.kovo.test/DomainDnsZones.kovo.test@KOVO.TEST",
  };
  EXPECT_EQ(aliasTexts(saved), expected);
  EXPECT_STREQ(gssServiceName, "ldap@dc1.kovo.test");
}

TEST_F(GssAliasTest, OrderAndPrefixes) {
  ASSERT_EQ(build(domainWithController("sAMAccountName: A\n"
                                       "servicePrincipalName: LDAP/h\n"
                                       "servicePrincipalName: GC/h/d\n"
                                       "servicePrincipalName: HOST/h\n")),
            0);
  EXPECT_EQ(aliasTexts(gssLdapServiceAliases),
            (std::vector<std::string>{"LDAP/h@KOVO.TEST", "GC/h/d@KOVO.TEST", "A@KOVO.TEST",
                                      "cifs/h@KOVO.TEST"}));
}

// Every value may be taken by both passes: the list has room for all of them.
TEST_F(GssAliasTest, EveryValueInBothPasses) {
  std::string lines = "sAMAccountName: LDAP/acct\n";
  for (int i = 0; i < 5; ++i) lines += "servicePrincipalName: ldap/h" + std::to_string(i) + "\n";
  ASSERT_EQ(build(domainWithController(lines)), 0);
  std::vector<std::string> texts = aliasTexts(gssLdapServiceAliases);
  ASSERT_EQ(texts.size(), 13u);  // 6 + the account again + 6 cifs/
  EXPECT_EQ(texts[0], "LDAP/acct@KOVO.TEST");
  EXPECT_EQ(texts[6], "LDAP/acct@KOVO.TEST");
  EXPECT_EQ(texts[7], "cifs/acct@KOVO.TEST");
  EXPECT_EQ(texts[12], "cifs/h4@KOVO.TEST");
}

TEST_F(GssAliasTest, ControllerWithNeitherAttribute) {
  ASSERT_EQ(build(domainWithController("")), 0);
  ASSERT_NE(gssLdapServiceAliases, nullptr);
  EXPECT_EQ(gssLdapServiceAliases[0], nullptr);
}

// The read buffer grows in 4096-byte steps while the values do not fit, up to a ceiling past
// which the build stops with -649 and leaves no list.
TEST_F(GssAliasTest, ReadBufferGrowthAndCeiling) {
  std::string lines = "sAMAccountName: A\n";
  for (int i = 0; i < 80; ++i) {
    lines += "servicePrincipalName: LDAP/host-" + std::to_string(i) + "." + std::string(60, 'x') +
             "\n";
  }
  ASSERT_EQ(build(domainWithController(lines)), 0);
  EXPECT_EQ(aliasTexts(gssLdapServiceAliases).size(), 161u);
  freeAliases(gssLdapServiceAliases);
  gssLdapServiceAliases = nullptr;

  std::string huge = "sAMAccountName: A\n";
  for (int i = 0; i < 1200; ++i) {
    huge += "servicePrincipalName: HOST/h" + std::to_string(i) + "." + std::string(500, 'y') + "\n";
  }
  EXPECT_EQ(build(domainWithController(huge)), VEM_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(gssLdapServiceAliases, nullptr);
}

// Failures of the build leave no list and nothing open.
TEST_F(GssAliasTest, FailuresLeaveNoList) {
  const std::string ldif = domainWithController("sAMAccountName: A\nservicePrincipalName: LDAP/h\n");
  char error[256] = {};
  ASSERT_EQ(kovo_directory_load_text(ldif.c_str(), error, sizeof error), 0) << error;
  kovo_directory_fail_allocation(0);
  EXPECT_EQ(GSS_lookupLdapServerAliases(), -150);
  kovo_directory_fail_allocation(-1);
  EXPECT_EQ(gssLdapServiceAliases, nullptr);

  kovo_directory_fail_next("vem_zel_resolve_to_domain_controller_dn", -601);
  EXPECT_EQ(GSS_lookupLdapServerAliases(), -601);
  EXPECT_EQ(gssLdapServiceAliases, nullptr);

  // A value that is no principal name.
  ASSERT_EQ(build(domainWithController("servicePrincipalName: LDAP/h@X@Y\n")), -255);
  EXPECT_EQ(gssLdapServiceAliases, nullptr);
}

// The registration: its steps in order, stopping at the first failure; the service name cut at
// 1030 characters of host name; no host name gives -1658 before the aliases are built.
TEST_F(GssAliasTest, RegistrationSteps) {
  const std::string savedName = gssServiceName;
  kovo_host::fail_next(kovo_host::Op::RegisterSecLayerCB, -1701);
  EXPECT_EQ(GSS_registerMechanism(METHOD_KERBEROS), -1701);
  EXPECT_EQ(kovo_host::call_count(kovo_host::Op::RegisterMethodAttrFreeCB), 1u);

  kovo_directory_set_dns_host_name(nullptr);
  EXPECT_EQ(GSS_registerMechanism(METHOD_KERBEROS), GSS_ERR_NO_HOST_NAME);
  EXPECT_EQ(gssLdapServiceAliases, nullptr);

  const std::string longName(1100, 'h');
  kovo_directory_set_dns_host_name(longName.c_str());
  EXPECT_EQ(GSS_registerMechanism(METHOD_KERBEROS), 0);
  EXPECT_EQ(std::string(gssServiceName), "ldap@" + std::string(1030, 'h'));
  EXPECT_NE(gssLdapServiceAliases, nullptr);
  std::strcpy(gssServiceName, savedName.c_str());
}

// The acceptor credential comes from the identity registered at set-up: with a keytab that
// does not exist registered instead, the accept step finds none (-1647, untraced); the
// registration puts the configured keytab back.
TEST_F(GssAliasTest, AcceptorCredentialFollowsTheRegisteredIdentity) {
  vem_sec_test_forget_acceptor_creds();
  ASSERT_EQ(krb5_gss_register_acceptor_identity("FILE:/nonexistent/kovo.keytab"), 0u);
  {
    Initiator client("jdoe", &kMechKrb5, GSS_C_MUTUAL_FLAG);
    Step step = sasl(client.step({}));
    EXPECT_EQ(step.rc, KOVO_ERR_FAILURE);
    EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
    EXPECT_TRUE(traces().empty());
  }
  vem_sec_test_forget_acceptor_creds();
  ASSERT_EQ(GSS_registerMechanism(METHOD_KERBEROS), 0);
  kovo_host::session_discard(kovoID);
  kovoID = kovo_host::session_create();
  Initiator client("jdoe", &kMechKrb5, GSS_C_MUTUAL_FLAG);
  Step step = sasl(client.step({}));
  EXPECT_EQ(step.rc, 0);
  EXPECT_EQ(step.status, 0u);
}

// The load hook sets the module up only on the first load; the unload hook stops at a refused
// unregistration without counting, and otherwise removes both callbacks.
TEST_F(GssFixture, LoadAndUnloadHooks) {
  const int32_t loads = moduleLoadCount;
  ASSERT_GE(loads, 1);
  EXPECT_EQ(gssModuleLoad(METHOD_KERBEROS), 0);
  EXPECT_EQ(moduleLoadCount, loads + 1);
  EXPECT_EQ(kovo_host::call_count(kovo_host::Op::RegisterMethodAttrFreeCB), 0u);

  kovo_host::fail_next(kovo_host::Op::UnregisterSecLayerCB, -1702);
  EXPECT_EQ(gssModuleUnload(METHOD_KERBEROS), -1702);
  EXPECT_EQ(moduleLoadCount, loads + 1);
  EXPECT_EQ(kovo_host::call_count(kovo_host::Op::UnregisterMethodAttrFreeCB), 0u);
  EXPECT_NE(kovo_host::free_callback(METHOD_KERBEROS), nullptr);

  kovo_host::fail_next(kovo_host::Op::UnregisterMethodAttrFreeCB, -1703);
  EXPECT_EQ(gssModuleUnload(METHOD_KERBEROS), -1703);
  EXPECT_EQ(moduleLoadCount, loads + 1);
  // The security-layer callbacks were removed before the refusal: a later unload finds them
  // gone unless they are registered again.
  EXPECT_FALSE(kovo_host::sec_layer_registration(METHOD_KERBEROS).has_value());
  ASSERT_EQ(KOVO_RegisterSecLayerCB(METHOD_KERBEROS, 0x60, GSS_SecLayerWrap, GSS_SecLayerUnwrap),
            0);

  EXPECT_EQ(gssModuleUnload(METHOD_KERBEROS), 0);
  EXPECT_EQ(moduleLoadCount, loads);
  EXPECT_EQ(kovo_host::free_callback(METHOD_KERBEROS), nullptr);
  EXPECT_FALSE(kovo_host::sec_layer_registration(METHOD_KERBEROS).has_value());
  // Put the registration back for the other tests.
  ASSERT_EQ(KOVO_RegisterMethodAttrFreeCB(METHOD_KERBEROS, gssMethodAttrFree), 0);
  ASSERT_EQ(KOVO_RegisterSecLayerCB(METHOD_KERBEROS, 0x60, GSS_SecLayerWrap, GSS_SecLayerUnwrap),
            0);
}
