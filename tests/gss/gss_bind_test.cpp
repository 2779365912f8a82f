// Whole binds of the SASL GSSAPI mechanism against a real MIT initiator and a real KDC: the
// steps, the security layer, the user mapping and the host's login attributes.
#include <cstring>

#include "gss/gss_sasl.h"
#include "gss_test_support.h"

using namespace gsstest;

namespace {

constexpr OM_uint32 kMutual = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG |
                              GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG;

class GssBindTest : public GssFixture {};

// The login sequence and state the host received, and the DN stored.
void expectLogin(uint32_t kovoID, const char* dn) {
  if (dn != nullptr) {
    auto value = kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(utf16Value(*value), dn);
    EXPECT_EQ(value->size() % 2, 0u);
    EXPECT_EQ((*value)[value->size() - 1], 0);
    EXPECT_EQ((*value)[value->size() - 2], 0);
  } else {
    EXPECT_FALSE(kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN).has_value());
  }
  EXPECT_EQ(kovo_host::attribute_u32(kovoID, KOVO_ATTR_USER_IDENTITY_NUMBER), 4u);
  auto sequence = kovo_host::attribute(kovoID, KOVO_ATTR_LOGIN_SEQUENCE);
  ASSERT_TRUE(sequence.has_value());
  EXPECT_EQ(sequence->size(), KOVO_LOGIN_SEQUENCE_SIZE);
  auto requests = kovo_host::login_sequence_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].index, -1);
  ASSERT_EQ(requests[0].entries.size(), 1u);
  EXPECT_EQ(requests[0].entries[0].type, 4u);
  EXPECT_EQ(requests[0].entries[0].methodId, METHOD_KERBEROS);
}

}  // namespace

// The four steps of a Kerberos bind with mutual authentication, each layer choice, and the
// final status bits and layer switch.
TEST_F(GssBindTest, KerberosBindSettlesEachLayer) {
  struct Case {
    uint8_t layer;
    uint32_t finalStatus;
    bool switches;
  };
  const Case cases[] = {
      {GSS_OFFER_LAYER_NONE, 0x05, false},
      {GSS_OFFER_LAYER_INTEGRITY, 0x25, true},
      {GSS_OFFER_LAYER_CONFIDENTIALITY, 0x45, true},
      {GSS_OFFER_LAYER_CONFIDENTIALITY | GSS_OFFER_LAYER_INTEGRITY, 0x65, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layer));
    kovo_host::session_discard(kovoID);
    kovo_host::reset();
    kovoID = kovo_host::session_create();
    Initiator client("jdoe", &kMechKrb5, kMutual);

    Bytes token = client.step({});
    ASSERT_EQ(client.lastMajor, GSS_S_CONTINUE_NEEDED);
    Step accept = sasl(token);
    EXPECT_EQ(accept.rc, 0);
    EXPECT_EQ(accept.status, 0u);
    ASSERT_FALSE(accept.out.empty());  // the AP-REP
    client.step(accept.out);
    ASSERT_EQ(client.lastMajor, GSS_S_COMPLETE);
    EXPECT_EQ(record()->state, SASL_STATE_SSFCAP);

    Step offer = sasl({});
    ASSERT_EQ(offer.rc, 0);
    EXPECT_EQ(offer.status, 0u);
    Bytes plain;
    int conf = 1;
    ASSERT_EQ(client.unwrap(offer.out, &plain, &conf), GSS_S_COMPLETE);
    EXPECT_EQ(conf, 0);
    EXPECT_EQ(plain, (Bytes{0x07, 0xFF, 0xFF, 0xFF}));

    Step chosen = choose(client, c.layer, 0x10000, "");
    ASSERT_EQ(chosen.rc, 0);
    EXPECT_EQ(chosen.status, 0x11u);
    ASSERT_EQ(chosen.out.size(), sizeof(LoginMethodList));
    LoginMethodList list;
    std::memcpy(&list, chosen.out.data(), sizeof list);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].type, 4u);
    EXPECT_EQ(list.entries[0].methodId, METHOD_KERBEROS);
    expectLogin(kovoID, "CN=John Doe,CN=Users,DC=kovo,DC=test");

    Step final = verdict(0);
    EXPECT_EQ(final.rc, 0);
    EXPECT_EQ(final.status, c.finalStatus);
    EXPECT_TRUE(final.out.empty());
    EXPECT_EQ(kovo_host::sec_layer_method(kovoID).has_value(), c.switches);
    EXPECT_EQ(record()->state, SASL_STATE_LOGIN_COMPLETE);

    auto size = kovo_host::method_attribute(kovoID, 0, GSS_ATTR_BUFFER_SIZE);
    ASSERT_TRUE(size.has_value());
    uint32_t maxBuffer = 0;
    std::memcpy(&maxBuffer, size->data(), 4);
    if (c.layer == GSS_OFFER_LAYER_NONE) {
      EXPECT_EQ(maxBuffer, 0x10000u);  // no size-limit call without a layer
    } else {
      EXPECT_LT(maxBuffer, 0x10000u);
      EXPECT_GT(maxBuffer, 0x10000u - 128);
    }
    Step after = sasl({});
    EXPECT_EQ(after.rc, KOVO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(after.status, KOVO_TRANS_STATUS_FAILED);
  }
}

// Without mutual authentication the context completes on the first token, which gets an
// empty reply; the bind still takes four steps.
TEST_F(GssBindTest, KerberosWithoutMutualAuthentication) {
  Initiator client("jdoe", &kMechKrb5, GSS_C_INTEG_FLAG | GSS_C_CONF_FLAG);
  Bytes token = client.step({});
  ASSERT_EQ(client.lastMajor, GSS_S_COMPLETE);
  Step accept = sasl(token);
  EXPECT_EQ(accept.rc, 0);
  EXPECT_EQ(accept.status, 0u);
  EXPECT_TRUE(accept.out.empty());
  Step offer = sasl({});
  ASSERT_EQ(offer.rc, 0);
  Bytes plain;
  ASSERT_EQ(client.unwrap(offer.out, &plain), GSS_S_COMPLETE);
  EXPECT_EQ(choose(client, GSS_OFFER_LAYER_INTEGRITY, 4096, "").status, 0x11u);
  EXPECT_EQ(verdict(0).status, 0x25u);
}

// The principal-name path: a principal known by altSecurityIdentities, and one without any
// directory object (success, no DN, status bit 0x80).
TEST_F(GssBindTest, PrincipalNamePath) {
  {
    Initiator client("john.doe", &kMechKrb5, kMutual);
    kerberosToOffer(client);
    Step chosen = choose(client, GSS_OFFER_LAYER_NONE, 0, "");
    EXPECT_EQ(chosen.rc, 0);
    EXPECT_EQ(chosen.status, 0x11u);
    expectLogin(kovoID, "CN=John Doe,CN=Users,DC=kovo,DC=test");
    EXPECT_EQ(verdict(0).status, 0x05u);
  }
  kovo_host::session_discard(kovoID);
  kovo_host::reset();
  kovoID = kovo_host::session_create();
  {
    Initiator client("nobody", &kMechKrb5, kMutual);
    kerberosToOffer(client);
    Step chosen = choose(client, GSS_OFFER_LAYER_NONE, 0, "");
    EXPECT_EQ(chosen.rc, 0);
    EXPECT_EQ(chosen.status, 0x91u);
    expectLogin(kovoID, nullptr);
  }
}

// An authorization id naming the same user passes; another user, a bare id, or any id when
// the principal has no object is refused with -1659, status failure.
TEST_F(GssBindTest, AuthorizationIdMustNameTheSameUser) {
  struct Case {
    const char* user;
    const char* authzid;
    int32_t rc;
  };
  const Case cases[] = {
      {"jdoe", "u:jdoe", 0},
      {"john.doe", "u:jdoe", 0},
      {"jdoe", "u:mmajor", KOVO_ERR_AUTHZ_REFUSED},
      {"jdoe", "dn:CN=John Doe,CN=Users,DC=kovo,DC=test", KOVO_ERR_AUTHZ_REFUSED},
      {"nobody", "u:jdoe", KOVO_ERR_AUTHZ_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " as " + c.authzid);
    kovo_host::session_discard(kovoID);
    kovo_host::reset();
    kovoID = kovo_host::session_create();
    Initiator client(c.user, &kMechKrb5, kMutual);
    kerberosToOffer(client);
    Step chosen = choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, c.authzid);
    EXPECT_EQ(chosen.rc, c.rc);
    EXPECT_STREQ(record()->authzid, c.authzid);
    if (c.rc == 0) {
      EXPECT_EQ(chosen.status, 0x11u);
      EXPECT_EQ(verdict(0).status, 0x25u);
    } else {
      EXPECT_EQ(chosen.status, KOVO_TRANS_STATUS_FAILED);
      EXPECT_TRUE(chosen.outNull);
    }
  }
}

// A SPNEGO bind: the accept steps until the context completes, the LoginMethodList naming
// Kerberos, and the final step handing out the held token that completes the initiator.
TEST_F(GssBindTest, SpnegoBindHandsOutTheHeldToken) {
  Initiator client("jdoe", &kMechSpnego, kMutual);
  Bytes token = client.step({});
  ASSERT_EQ(client.lastMajor, GSS_S_CONTINUE_NEEDED);
  Step accept = sasl(token, METHOD_SPNEGO);
  ASSERT_EQ(accept.rc, 0);
  EXPECT_EQ(accept.status, 0x11u);
  ASSERT_EQ(accept.out.size(), sizeof(LoginMethodList));
  LoginMethodList list;
  std::memcpy(&list, accept.out.data(), sizeof list);
  EXPECT_EQ(list.entries[0].methodId, METHOD_KERBEROS);
  GssLsmContext* context = record(METHOD_SPNEGO);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->method, static_cast<int32_t>(METHOD_KERBEROS));
  EXPECT_EQ(context->maxBuffer, 0u);
  expectLogin(kovoID, "CN=John Doe,CN=Users,DC=kovo,DC=test");

  Step final = verdict(0, METHOD_SPNEGO);
  EXPECT_EQ(final.rc, 0);
  EXPECT_EQ(final.status, 0x65u);
  ASSERT_FALSE(final.out.empty());
  client.step(final.out);
  EXPECT_EQ(client.lastMajor, GSS_S_COMPLETE);
  EXPECT_EQ(kovo_host::sec_layer_method(kovoID), METHOD_SPNEGO);

  // Any length passes the wrap callback of a SPNEGO session (no maximum buffer).
  Bytes big(200000, 0x5A), wrapped, flagsOut;
  uint32_t outFlags = 0;
  ASSERT_EQ(kovo_host::sec_layer_wrap(kovoID, 0x40, big, &wrapped, &outFlags), 0);
  EXPECT_EQ(outFlags, 0x40u);
  ASSERT_GT(wrapped.size(), 4u);
  const uint32_t n =
      (uint32_t{wrapped[0]} << 24) | (wrapped[1] << 16) | (wrapped[2] << 8) | wrapped[3];
  EXPECT_EQ(n, wrapped.size() - 4);  // a length of three bytes and more
  Bytes plain;
  Bytes inner(wrapped.begin() + 4, wrapped.end());
  ASSERT_EQ(client.unwrap(inner, &plain), GSS_S_COMPLETE);
  EXPECT_EQ(plain, big);
}

// A non-zero verdict fails the final step (status 6, -1647) and leaves the record in state 4;
// a verdict of another length is refused with -1643 and status 2.
TEST_F(GssBindTest, VerdictStep) {
  Initiator client("jdoe", &kMechKrb5, kMutual);
  kerberosToOffer(client);
  ASSERT_EQ(choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "").status, 0x11u);

  for (const Bytes& wrongLength : {Bytes{0, 0, 0}, Bytes{0, 0, 0, 0, 0}}) {
    Step refusedLength = sasl(wrongLength);
    EXPECT_EQ(refusedLength.rc, KOVO_ERR_BAD_ARGUMENT) << wrongLength.size();
    EXPECT_EQ(refusedLength.status, KOVO_TRANS_STATUS_FAILED) << wrongLength.size();
  }
  Step refused = verdict(1);
  EXPECT_EQ(refused.rc, KOVO_ERR_FAILURE);
  EXPECT_EQ(refused.status, 6u);
  EXPECT_TRUE(refused.outNull);
  EXPECT_EQ(record()->state, SASL_STATE_AUTHENTICATED);
  EXPECT_FALSE(kovo_host::sec_layer_method(kovoID).has_value());
  EXPECT_EQ(verdict(0).status, 0x25u);
}

// A second step of the session finds the record the first step made.
TEST_F(GssBindTest, OneRecordPerSession) {
  Initiator client("jdoe", &kMechKrb5, kMutual);
  sasl(client.step({}));
  GssLsmContext* first = record();
  ASSERT_NE(first, nullptr);
  sasl({});
  EXPECT_EQ(record(), first);
  EXPECT_EQ(kovo_host::method_attributes(kovoID).size(), 1u);
}

// The offer's layer byte takes integrity and confidentiality each from its own context flag.
TEST_F(GssBindTest, OfferFollowsTheContextFlags) {
  struct Case {
    uint32_t without;  // flags taken from the accepted context
    uint8_t offer;
  };
  const Case cases[] = {
      {0, 0x07},
      {GSS_C_CONF_FLAG, 0x03},
      {GSS_C_INTEG_FLAG, 0x05},
      {GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.without);
    kovo_host::session_discard(kovoID);
    kovoID = kovo_host::session_create();
    Initiator client("jdoe", &kMechKrb5, kMutual);
    Step accept = sasl(client.step({}));
    ASSERT_EQ(accept.rc, 0);
    client.step(accept.out);
    record()->retFlags &= ~c.without;
    Step offer = sasl({});
    ASSERT_EQ(offer.rc, 0);
    Bytes plain;
    ASSERT_EQ(client.unwrap(offer.out, &plain), GSS_S_COMPLETE);
    EXPECT_EQ(plain, (Bytes{c.offer, 0xFF, 0xFF, 0xFF}));
  }
}

// A session discarded while it holds a token (SPNEGO before its verdict) releases it.
TEST_F(GssBindTest, DiscardedSessionReleasesTheHeldToken) {
  Initiator client("jdoe", &kMechSpnego, kMutual);
  Step accept = sasl(client.step({}), METHOD_SPNEGO);
  ASSERT_EQ(accept.status, 0x11u);
  ASSERT_NE(record(METHOD_SPNEGO)->savedToken, nullptr);
  EXPECT_EQ(kovo_host::alloc_stats().live, liveBefore + 1);
  kovo_host::session_discard(kovoID);
  EXPECT_EQ(kovo_host::alloc_stats().live, liveBefore);
  EXPECT_EQ(kovo_host::alloc_stats().badFrees, 0u);
  kovoID = kovo_host::session_create();
}
