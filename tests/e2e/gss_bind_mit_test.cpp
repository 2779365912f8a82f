// Kerberos V5 and SPNEGO binds of a real MIT initiator through the loaded kerbsrv.so and
// spnegosrv.so: the whole exchange as the host drives it, hand-made security-layer choices,
// the verdict, malformed tokens, and messages through the layer both ways.
#include <cstring>

#include "gss_bind_support.h"

namespace {

using gss_test::BindTest;
using gss_test::Bytes;
using kovo_gss::BindOptions;
using kovo_gss::BindResult;

// These status words are compared for exact equality, so an extra bit fails a test just as a
// missing one does. Layer bits are or-ed in where a step should report them: a final step with
// integrity must equal kFinalOk | KOVO_TRANS_STATUS_INTEGRITY.
constexpr uint32_t kContinue = KOVO_TRANS_STATUS_CONT;
constexpr uint32_t kAuthenticated = KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_AUTHENTICATED;
constexpr uint32_t kFinalOk = KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_FINAL;

// The LoginMethodList of an authenticating step.
LoginMethodList method_list(const Bytes& output) {
  // The zeroed list is what an output of another size yields, so a check such as count == 1 then
  // fails instead of reading indeterminate memory.
  LoginMethodList list{};
  if (output.size() == sizeof list) std::memcpy(&list, output.data(), sizeof list);
  return list;
}

// Sends one message each way through the session's layer; returns the unwrap flags seen.
void exchange(uint32_t kovoID, kovo_gss::Initiator* initiator, bool confidential,
              uint32_t* upFlags) {
  // A failing ASSERT returns from this helper only and the calling test goes on, so callers set
  // their flags variable to 0 first and check it afterwards.
  std::string error;
  const Bytes up = {'b', 'i', 'n', 'd', ' ', 'o', 'k', '?'};
  Bytes frame, plain;
  ASSERT_TRUE(kovo_gss::initiator_wrap(initiator, confidential, up, &frame, &error)) << error;
  ASSERT_EQ(kovo_host::sec_layer_unwrap(kovoID, 0, frame, &plain, upFlags), 0);
  EXPECT_EQ(plain, up);
  const Bytes down(3000, 0x5A);
  uint32_t downFlags = 0;
  uint32_t flags = confidential ? KOVO_TRANS_STATUS_PRIVACY : KOVO_TRANS_STATUS_INTEGRITY;
  ASSERT_EQ(kovo_host::sec_layer_wrap(kovoID, flags, down, &frame, &downFlags), 0);
  EXPECT_EQ(downFlags, flags);
  // Starts as the opposite of the expected value, so the check below also fails if the unwrap
  // never writes it: for a confidential message it begins false and must become true.
  bool sealed = !confidential;
  ASSERT_TRUE(kovo_gss::initiator_unwrap(initiator, frame, &plain, &sealed, &error)) << error;
  EXPECT_EQ(sealed, confidential);
  EXPECT_EQ(plain, down);
}

TEST_F(BindTest, KerberosBindWithConfidentialityInFourSteps) {
  BindOptions o;
  o.user = "jdoe";
  BindResult r = bind(METHOD_KERBEROS, o);
  ASSERT_TRUE(r.ran) << r.error;
  // Step 0 takes the initiator's first token, step 1 its empty token and answers with the layer
  // offer, step 2 the choice of layer, and step 3 the host's verdict.
  ASSERT_EQ(r.steps.size(), 4u);
  EXPECT_EQ(r.steps[0].status, kContinue);
  EXPECT_FALSE(r.steps[0].output.empty());  // the AP-REP of mutual authentication
  EXPECT_EQ(r.steps[1].status, kContinue);
  // The offer is a bit mask: 1 for no layer, 2 for integrity, 4 for confidentiality, so 0x07
  // offers all three. The buffer size beside it has three bytes, and 0xFFFFFF is the largest value
  // they can hold.
  EXPECT_EQ(r.offeredLayers, 0x07);
  EXPECT_EQ(r.offeredMaxBuffer, 0xFFFFFFu);
  EXPECT_EQ(r.steps[2].result, 0);
  EXPECT_EQ(r.steps[2].status, kAuthenticated);
  LoginMethodList list = method_list(r.steps[2].output);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.entries[0].type, KOVO_LOGIN_ENTRY_TYPE);
  EXPECT_EQ(list.entries[0].methodId, METHOD_KERBEROS);
  EXPECT_EQ(r.steps[3].result, 0);
  // The final step reports confidentiality as the PRIVACY bit alone, while unwrapping a
  // confidential message reports INTEGRITY and PRIVACY together, as the end of this test expects.
  EXPECT_EQ(r.steps[3].status, kFinalOk | KOVO_TRANS_STATUS_PRIVACY);
  EXPECT_TRUE(r.steps[3].output.empty());
  EXPECT_TRUE(r.success);
  EXPECT_EQ(user_dn(), gss_test::kJdoeDn);
  EXPECT_EQ(kovo_host::attribute_u32(kovoID_, KOVO_ATTR_USER_IDENTITY_NUMBER),
            KOVO_LOGIN_STATE_AUTHENTICATED);
  EXPECT_TRUE(kovo_host::attribute(kovoID_, KOVO_ATTR_LOGIN_SEQUENCE).has_value());
  // The real ticket's PAC has no logon information: the principal's name found the user.
  EXPECT_FALSE(kovo_host::method_attribute(kovoID_, METHOD_KERBEROS, u"KERB AUTH DATA PAC"));
  // An empty optional never equals a value, so this also proves that a layer was set.
  EXPECT_EQ(kovo_host::sec_layer_method(kovoID_), METHOD_KERBEROS);
  uint32_t upFlags = 0;
  exchange(kovoID_, &initiator_, true, &upFlags);
  EXPECT_EQ(upFlags, KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY);
}

TEST_F(BindTest, KerberosBindWithoutMutualAuthenticationAndIntegrityOnly) {
  BindOptions o;
  o.user = "mmajor";
  o.mutual = false;
  o.layer = kovo_gss::kLayerIntegrity;
  BindResult r = bind(METHOD_KERBEROS, o);
  ASSERT_TRUE(r.ran) << r.error;
  // Dropping mutual authentication does not shorten the exchange: step 0 still asks to continue,
  // only with an empty output, and the offer, choice and verdict follow as before.
  ASSERT_EQ(r.steps.size(), 4u);
  EXPECT_EQ(r.steps[0].status, kContinue);
  EXPECT_TRUE(r.steps[0].output.empty());  // no AP-REP without mutual authentication
  EXPECT_EQ(r.steps[3].status, kFinalOk | KOVO_TRANS_STATUS_INTEGRITY);
  EXPECT_EQ(user_dn(), gss_test::kMmajorDn);
  uint32_t upFlags = 0;
  exchange(kovoID_, &initiator_, false, &upFlags);
  // Exact equality matters here, as a PRIVACY bit on a message that was only integrity protected
  // must fail the test.
  EXPECT_EQ(upFlags, KOVO_TRANS_STATUS_INTEGRITY);
}

TEST_F(BindTest, NoLayerSetsNoSecurityLayerAndTheBufferSizeAsChosen) {
  BindOptions o;
  o.user = "jdoe";
  // The first byte picks the layer, 0x01 for none; the other three are the buffer size, high byte
  // first: 0x001000 is 4096, the value read back below.
  o.rawChoice = Bytes{0x01, 0x00, 0x10, 0x00};
  BindResult r = bind(METHOD_KERBEROS, o);
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(r.steps.back().status, kFinalOk);
  EXPECT_FALSE(kovo_host::sec_layer_method(kovoID_).has_value());
  auto size = kovo_host::method_attribute(kovoID_, 0, u"SASL Buffer Size");
  ASSERT_TRUE(size.has_value());
  // Must hold before the copy below reads 4 bytes. The attribute is in the machine's own byte
  // order, unlike the choice, since it is copied straight into an integer.
  ASSERT_EQ(size->size(), 4u);
  uint32_t value = 0;
  std::memcpy(&value, size->data(), 4);
  EXPECT_EQ(value, 4096u);
}

TEST_F(BindTest, AnIntegrityLayerLimitsMessagesToTheClientsBuffer) {
  BindOptions o;
  o.user = "jdoe";
  o.rawChoice = Bytes{0x02, 0x00, 0x04, 0x00};  // integrity, the client takes 1024 bytes
  BindResult r = bind(METHOD_KERBEROS, o);
  ASSERT_TRUE(r.success) << r.error;
  auto size = kovo_host::method_attribute(kovoID_, 0, u"SASL Buffer Size");
  ASSERT_TRUE(size.has_value());
  uint32_t limit = 0;
  std::memcpy(&limit, size->data(), 4);
  // The frame limit is not a fixed number in this test but is read from the session, and must be
  // above 0 so that the first wrap below carries a real message.
  ASSERT_GT(limit, 0u);
  ASSERT_LT(limit, 1024u);  // room left for the token's own bytes
  Bytes frame;
  uint32_t flags = 0;
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID_, KOVO_TRANS_STATUS_INTEGRITY, Bytes(limit, 1), &frame,
                                      &flags),
            0);
  // The client's 1024 bytes bound the token; the 4 more are the length field in front of it.
  EXPECT_LE(frame.size(), 1024u + 4u);
  // Together with the wrap above this pins the edge: exactly limit bytes pass, and one more is
  // refused with an error rather than split into several frames.
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID_, KOVO_TRANS_STATUS_INTEGRITY, Bytes(limit + 1, 1),
                                      &frame, &flags),
            -1633);
}

TEST_F(BindTest, HandMadeChoicesThatAreRefused) {
  struct Case {
    const char* what;
    Bytes choice;
    int32_t result;
  };
  // A choice needs a layer byte and three size bytes. With 3 bytes it fails on length (-1632); the
  // other two are long enough but hold none of the offered bits 0x07, since 0x00 & 0x07 and 0x08 &
  // 0x07 are both 0 (-1636).
  const Case cases[] = {
      {"3 bytes", {0x04, 0xFF, 0xFF}, -1632},
      {"no layer bit at all", {0x00, 0x00, 0x10, 0x00}, -1636},
      {"only an unknown layer bit", {0x08, 0x00, 0x10, 0x00}, -1636},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new initiator and a new session, so a refusal cannot be left over
    // from the case before. The fixture's own kovoID_ is replaced because the bind and the checks
    // below use it.
    kovo_gss::initiator_release(&initiator_);
    kovo_host::session_discard(kovoID_);
    kovoID_ = kovo_host::session_create();
    BindOptions o;
    o.user = "jdoe";
    o.rawChoice = c.choice;
    BindResult r = bind(METHOD_KERBEROS, o);
    // A refused choice ends the bind at its third step, with no verdict after it.
    ASSERT_EQ(r.steps.size(), 3u) << r.error;
    EXPECT_EQ(r.steps[2].result, c.result);
    EXPECT_EQ(r.steps[2].status, KOVO_TRANS_STATUS_FAILED);
    EXPECT_FALSE(kovo_host::attribute(kovoID_, KOVO_ATTR_USER_DN).has_value());
  }
}

TEST_F(BindTest, AuthorizationIdsInTheChoice) {
  // The status is compared only when result is 0; in the refused rows it is just a filler, and the
  // FAILED and SUCCESS bits are tested instead.
  struct Case {
    const char* user;
    const char* authzid;
    int32_t result;
    uint32_t status;
    const char* dn;
  };
  // The authorization id is matched against the user entry found, not the principal's name:
  // john.doe maps to jdoe's entry and may ask for u:jdoe. A stranger has no entry, so the bind
  // succeeds with NO_ENTRY and an empty DN when no id is sent, but asking for u:jdoe is refused.
  const Case cases[] = {
      {"jdoe", "u:jdoe", 0, kAuthenticated, gss_test::kJdoeDn},
      {"john.doe", "u:jdoe", 0, kAuthenticated, gss_test::kJdoeDn},  // altSecurityIdentities
      {"jdoe", "u:mmajor", -1659, 0, ""},
      {"stranger", "", 0, kAuthenticated | KOVO_TRANS_STATUS_NO_ENTRY, ""},
      {"stranger", "u:jdoe", -1659, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " as " + c.authzid);
    kovo_gss::initiator_release(&initiator_);
    kovo_host::session_discard(kovoID_);
    kovoID_ = kovo_host::session_create();
    BindOptions o;
    o.user = c.user;
    o.layer = kovo_gss::kLayerNone;
    o.authzid = c.authzid;
    BindResult r = bind(METHOD_KERBEROS, o);
    // An accepted choice goes on to a verdict and a refused one stops there, so only the first
    // three steps are common to all rows.
    ASSERT_GE(r.steps.size(), 3u) << r.error;
    const kovo_gss::Step& choice = r.steps[2];
    EXPECT_EQ(choice.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(choice.status, c.status);
      EXPECT_TRUE(r.success);
    } else {
      // Authenticated, but not authorised: failure, and no later verdict completes it.
      EXPECT_NE(choice.status & KOVO_TRANS_STATUS_FAILED, 0u);
      EXPECT_EQ(choice.status & KOVO_TRANS_STATUS_SUCCESS, 0u);
      // Four zero bytes are the verdict that completes a good bind. Sending them by hand shows
      // that the refusal sticks in the session.
      kovo_gss::Step late = kovo_gss::server_step(*gss_test::server_module(METHOD_KERBEROS),
                                                  kovoID_, "verdict", Bytes(4, 0));
      EXPECT_NE(late.result, 0);
      EXPECT_EQ(late.status & KOVO_TRANS_STATUS_SUCCESS, 0u);
    }
    EXPECT_EQ(user_dn(), c.dn);
  }
}

TEST_F(BindTest, AFailingVerdictEndsTheBindAsFailed) {
  BindOptions o;
  o.user = "jdoe";
  o.verdict = 1;
  BindResult r = bind(METHOD_KERBEROS, o);
  ASSERT_EQ(r.steps.size(), 4u) << r.error;
  // The choice was accepted in step 2, so the failure comes from the non-zero verdict alone. It
  // carries the FINAL bit, and the layer that had been chosen is not left on the session.
  EXPECT_EQ(r.steps[3].result, -1647);
  EXPECT_EQ(r.steps[3].status, KOVO_TRANS_STATUS_FAILED | KOVO_TRANS_STATUS_FINAL);
  EXPECT_FALSE(kovo_host::sec_layer_method(kovoID_).has_value());
  // A verdict of another length is refused.
  kovo_gss::Step bad = kovo_gss::server_step(*gss_test::server_module(METHOD_KERBEROS), kovoID_,
                                             "verdict", Bytes(3, 0));
  // The length error has its own code and no FINAL bit, which tells it apart from a verdict that
  // was read and was negative.
  EXPECT_EQ(bad.result, -1643);
  EXPECT_EQ(bad.status, KOVO_TRANS_STATUS_FAILED);
}

TEST_F(BindTest, AServicePrincipalAliasIsAccepted) {
  BindOptions o;
  o.user = "jdoe";
  // Asks for a ticket to another name of the service; the module must accept it and still find the
  // same user.
  o.target = "ldap/DC1@" + gss_test::realm()->name;
  BindResult r = bind(METHOD_KERBEROS, o);
  EXPECT_TRUE(r.success) << r.error;
  EXPECT_EQ(user_dn(), gss_test::kJdoeDn);
}

TEST_F(BindTest, SpnegoBindWhoseFinalTokenCompletesTheInitiator) {
  BindOptions o;
  o.user = "jdoe";
  BindResult r = bind(METHOD_SPNEGO, o);
  ASSERT_TRUE(r.ran) << r.error;
  // SPNEGO has no offer and choice of a layer, so the first token already authenticates and the
  // second step is the verdict.
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].status, kAuthenticated);
  LoginMethodList list = method_list(r.steps[0].output);
  EXPECT_EQ(list.entries[0].methodId, METHOD_KERBEROS);  // the negotiated mechanism
  EXPECT_FALSE(r.steps[1].output.empty());  // the parked final token
  // Both layer bits are reported here, whereas a Kerberos bind with confidentiality reports
  // PRIVACY alone.
  EXPECT_EQ(r.steps[1].status,
            kFinalOk | KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY);
  ASSERT_TRUE(r.success) << r.error;
  // The initiator can finish only after it has taken the token that the verdict step returns, so a
  // host that dropped that output would leave the client waiting.
  EXPECT_TRUE(initiator_.complete);
  EXPECT_EQ(user_dn(), gss_test::kJdoeDn);
  // The layer belongs to the SPNEGO method even though the method list names Kerberos as the
  // mechanism negotiated.
  EXPECT_EQ(kovo_host::sec_layer_method(kovoID_), METHOD_SPNEGO);
  uint32_t upFlags = 0;
  exchange(kovoID_, &initiator_, true, &upFlags);
  // No buffer limit in a SPNEGO session: a large message is wrapped whole.
  Bytes frame;
  uint32_t flags = 0;
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID_, KOVO_TRANS_STATUS_PRIVACY,
                                      Bytes(1 << 20, 7), &frame, &flags),
            0);
}

TEST_F(BindTest, MalformedTokensAtEveryStepFailCleanly) {
  const kovo_gss::ServerModule* krb5 = gss_test::server_module(METHOD_KERBEROS);
  ASSERT_NE(krb5, nullptr);
  // A first token that is not a context token.
  kovo_gss::Step s = kovo_gss::server_step(*krb5, kovoID_, "garbage", Bytes{0x60, 0x03, 1, 2, 3});
  // The token's outer tag and length agree, as 0x03 is followed by three bytes, so it is the
  // content that is refused.
  EXPECT_NE(s.result, 0);
  EXPECT_EQ(s.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_TRUE(traced("GSS_Accept_sec_context: "));
  // Cuts of a real first token.
  std::string error;
  ASSERT_TRUE(kovo_gss::initiator_start(&initiator_, *gss_test::realm(), "jdoe", "",
                                        &kovo_gss::kMechKrb5, GSS_C_MUTUAL_FLAG, &error));
  Bytes token;
  // GSS_ERROR is false for "continue needed" too, which is the normal result here because mutual
  // authentication still awaits a reply.
  ASSERT_FALSE(GSS_ERROR(kovo_gss::initiator_step(&initiator_, Bytes(), &token, &error)));
  // The cuts run from the lone tag byte to a token that lacks only its last byte; a token of 1000
  // bytes would be cut to 1, 2, 16, 500 and 999.
  for (size_t n : {size_t{1}, size_t{2}, size_t{16}, token.size() / 2, token.size() - 1}) {
    // A session of its own for each cut keeps one failure from causing the next.
    uint32_t session = kovo_host::session_create();
    kovo_gss::Step cut = kovo_gss::server_step(*krb5, session, "cut token",
                                               Bytes(token.begin(), token.begin() + n));
    EXPECT_NE(cut.result, 0) << n;
    EXPECT_EQ(cut.status, KOVO_TRANS_STATUS_FAILED) << n;
    kovo_host::session_discard(session);
  }
  // A choice that is not a wrap token, after a good start.
  kovo_gss::initiator_release(&initiator_);
  uint32_t session = kovo_host::session_create();
  {
    kovo_gss::Initiator i;
    ASSERT_TRUE(kovo_gss::initiator_start(&i, *gss_test::realm(), "jdoe", "",
                                          &kovo_gss::kMechKrb5, GSS_C_MUTUAL_FLAG, &error));
    Bytes t, ignored;
    ASSERT_FALSE(GSS_ERROR(kovo_gss::initiator_step(&i, Bytes(), &t, &error)));
    // The token, the reply and the empty token must all succeed in this order, so that the session
    // is really waiting for a choice when the bad one arrives.
    kovo_gss::Step a = kovo_gss::server_step(*krb5, session, "token", t);
    ASSERT_EQ(a.result, 0);
    ASSERT_FALSE(GSS_ERROR(kovo_gss::initiator_step(&i, a.output, &ignored, &error)));
    kovo_gss::Step offer = kovo_gss::server_step(*krb5, session, "empty", Bytes());
    ASSERT_EQ(offer.result, 0);
    kovo_gss::Step choice = kovo_gss::server_step(*krb5, session, "bad choice",
                                                  Bytes{0x05, 0x04, 0x00, 0xFF, 0x01, 0x02});
    EXPECT_NE(choice.result, 0);
    EXPECT_EQ(choice.status, KOVO_TRANS_STATUS_FAILED);
    bool unwrapTraced = false;
    for (const std::string& t2 : kovo_host::traces(session)) {
      // rfind from position 0 matches only at the start of the trace. Finding it shows that the
      // failure arose in unwrapping the choice, not in accepting the context.
      unwrapTraced = unwrapTraced || t2.rfind("GSS_Unwrap: ", 0) == 0;
    }
    EXPECT_TRUE(unwrapTraced);
    kovo_gss::initiator_release(&i);
  }
  kovo_host::session_discard(session);
}

TEST_F(BindTest, FramesOfTheLayerAreCheckedAndReplaysRefused) {
  BindOptions o;
  o.user = "jdoe";
  BindResult r = bind(METHOD_KERBEROS, o);
  ASSERT_TRUE(r.success) << r.error;
  std::string error;
  Bytes frame, plain;
  uint32_t flags = 0;
  ASSERT_TRUE(kovo_gss::initiator_wrap(&initiator_, true, Bytes{1, 2, 3}, &frame, &error));
  ASSERT_EQ(kovo_host::sec_layer_unwrap(kovoID_, 0, frame, &plain, &flags), 0);
  // The same frame again is a replay: refused, not delivered.
  plain.clear();
  EXPECT_NE(kovo_host::sec_layer_unwrap(kovoID_, 0, frame, &plain, &flags), 0);
  // The buffer was emptied before the call, so bytes found here could only come from the replayed
  // frame.
  EXPECT_TRUE(plain.empty());
  // Frames whose length does not fit.
  Bytes longer = frame;
  // Byte 3 is the low byte of the frame's 4-byte length, so the frame now announces one byte more
  // than it holds. The 3-byte frame below is too short even for the length itself and gets the
  // same code.
  longer[3] = static_cast<uint8_t>(longer[3] + 1);
  EXPECT_EQ(kovo_host::sec_layer_unwrap(kovoID_, 0, longer, &plain, &flags), -1637);
  EXPECT_EQ(kovo_host::sec_layer_unwrap(kovoID_, 0, Bytes{0, 0, 0}, &plain, &flags), -1637);
  // Trailing bytes after the token are ignored.
  Bytes next;
  // This also shows that the refused frames did not break the layer: the next message in sequence
  // is still delivered.
  ASSERT_TRUE(kovo_gss::initiator_wrap(&initiator_, true, Bytes{4, 5}, &next, &error));
  next.push_back(0xEE);
  ASSERT_EQ(kovo_host::sec_layer_unwrap(kovoID_, 0, next, &plain, &flags), 0);
  EXPECT_EQ(plain, (Bytes{4, 5}));
  // Wrap with no layer flag.
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID_, 0, Bytes{1}, &frame, &flags), -1643);
}

}  // namespace
