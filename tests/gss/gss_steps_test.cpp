// Malformed and truncated input at every step, the security-layer choice's checks, the
// wrap and unwrap callbacks' frames, and the refusals that keep a failed login from completing.
#include <cstring>

#include "gss/gss_sasl.h"
#include "gss_test_support.h"

using namespace gsstest;

namespace {

constexpr OM_uint32 kFlags = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG |
                             GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG;

class GssStepsTest : public GssFixture {
 protected:
  // Expects a refused step: a host code, status failure, no output.
  void expectRefused(const Step& step, int32_t rc) {
    EXPECT_EQ(step.rc, rc);
    EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
    EXPECT_TRUE(step.outNull);
  }
  // Expects a session whose layer was never switched and whose record serves no message.
  void expectNoLayer(uint32_t methodId) {
    EXPECT_FALSE(kovo_host::sec_layer_method(kovoID).has_value());
    SecLayerHandle handle = kovo_host::make_sec_layer_handle(kovoID, methodId);
    uint32_t flags = 0, length = 0;
    void* out = nullptr;
    const uint8_t message[4] = {1, 2, 3, 4};
    EXPECT_EQ(GSS_SecLayerWrap(handle, 0x60, 4, message, &flags, &length, &out),
              KOVO_ERR_NOT_AUTHENTICATED);
    EXPECT_EQ(out, nullptr);
  }
  // Runs a whole Kerberos bind with the layer and returns the client for the layer's messages.
  void bindWithLayer(Initiator& client, uint8_t layer) {
    Step last = kerberosBind(client, layer);
    ASSERT_EQ(last.rc, 0);
  }
  // Sends a frame through the unwrap callback of the session's layer.
  int32_t unwrapFrame(const Bytes& frame, Bytes* plain, uint32_t* flags) {
    return kovo_host::sec_layer_unwrap(kovoID, 0x60, frame, plain, flags);
  }
  static Bytes frame(const Bytes& token) { return frameToken(token); }
};

}  // namespace

// The accept step, for both mechanisms: empty, short, garbage and truncated tokens fail with a
// clear code and status 2, the state stays 1 and nothing leaks.
TEST_F(GssStepsTest, MalformedAcceptTokens) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  const Bytes real = client.step({});
  ASSERT_GT(real.size(), 40u);
  // (An empty first token is no error: the library answers it with a SPNEGO offer of its own.)
  const std::vector<Bytes> tokens = {
      {0x60},
      {0x60, 0x82, 0xFF, 0xFF},
      Bytes(real.begin(), real.begin() + real.size() / 2),
      Bytes(real.begin(), real.end() - 1),
      Bytes(300, 0xA5),
  };
  for (uint32_t method : {METHOD_KERBEROS, METHOD_SPNEGO}) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE(std::to_string(method) + " token " + std::to_string(i));
      const uint32_t session = kovo_host::session_create();
      Step step = sasl(session, tokens[i], method);
      EXPECT_LT(step.rc, 0);
      EXPECT_NE(step.rc, KOVO_ERR_NO_MEMORY);
      EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
      GssLsmContext* context = nullptr;
      ASSERT_EQ(getGssContext(session, method, &context), 0);
      EXPECT_EQ(context->state, SASL_STATE_AUTHNEG);
      ASSERT_FALSE(kovo_host::traces(session).empty());  // the GSS failure is traced
      EXPECT_EQ(kovo_host::traces(session)[0].rfind("GSS_Accept_sec_context: ", 0), 0u);
      kovo_host::session_discard(session);
    }
  }
}

// The choice step: bad tokens, short and impossible choices; the state stays 3. (Tokens are
// made in the order they are sent: a refused token before a later one would make it a gap.)
TEST_F(GssStepsTest, MalformedAndImpossibleChoices) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  kerberosToOffer(client);
  const Bytes shortChoice = client.wrap({0x02, 0x00, 0x10}, false);  // 3 bytes

  expectRefused(sasl({}), KOVO_ERR_FAILURE);
  expectRefused(sasl(Bytes(shortChoice.begin(), shortChoice.begin() + 10)), -1632);
  Bytes flipped = shortChoice;
  flipped.back() ^= 0x01;
  Step tampered = sasl(flipped);
  EXPECT_LT(tampered.rc, 0);
  EXPECT_EQ(tampered.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_EQ(record()->state, SASL_STATE_SSFREQ);

  kovo_host::clear_traces();
  expectRefused(sasl(shortChoice), -1632);
  expectRefused(sasl(client.wrap({0x00, 0x00, 0x10, 0x00}, false)), -1636);  // no layer bit
  EXPECT_TRUE(traces().empty());  // the handler's own checks are not traced
  // Confidentiality on a context without it.
  record()->retFlags &= ~static_cast<uint32_t>(GSS_C_CONF_FLAG);
  expectRefused(sasl(client.wrap({0x04, 0x00, 0x10, 0x00}, false)), -1636);
  expectRefused(sasl(client.wrap({0x06, 0x00, 0x10, 0x00}, false)), -1636);  // both: every one
  EXPECT_EQ(record()->state, SASL_STATE_SSFREQ);

  // An authorization id with a NUL in it: cut at the NUL it would name another user.
  const Bytes nulAuthzid = {0x01, 0x00, 0x10, 0x00, 'u', ':', 'j', 'd', 'o', 'e', 0, 'z', 'z'};
  expectRefused(sasl(client.wrap(nulAuthzid, false)), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(record()->authzid, nullptr);
  EXPECT_EQ(record()->state, SASL_STATE_SSFREQ);

  // No layer, maximum 0x001000, six bytes of authorization id.
  Step chosen = sasl(client.wrap({0x01, 0x00, 0x10, 0x00, 'u', ':', 'j', 'd', 'o', 'e'}, false));
  EXPECT_EQ(chosen.rc, 0);
  EXPECT_EQ(chosen.status, 0x11u);
  EXPECT_EQ(record()->maxBuffer, 4096u);
  EXPECT_STREQ(record()->authzid, "u:jdoe");
  EXPECT_EQ(record()->retFlags & 0x30u, 0u);
}

// A choice that arrives out of sequence (a later token before the one the context expects)
// is refused, not taken.
TEST_F(GssStepsTest, OutOfSequenceChoiceIsRefused) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  kerberosToOffer(client);
  const Bytes first = client.wrap({0x02, 0x00, 0x10, 0x00}, false);
  const Bytes second = client.wrap({0x02, 0x00, 0x10, 0x00}, false);
  Step step = sasl(second);
  EXPECT_EQ(step.rc, KOVO_ERR_FAILURE);
  EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_EQ(record()->state, SASL_STATE_SSFREQ);
  ASSERT_FALSE(traces().empty());
  EXPECT_EQ(traces()[0].rfind("GSS_Unwrap: ", 0), 0u);
  // The expected token after a later one is out of sequence too: the bind cannot go on.
  expectRefused(sasl(first), KOVO_ERR_FAILURE);
  EXPECT_EQ(record()->state, SASL_STATE_SSFREQ);
}

// When the authorising step fails after authentication, the status word carries failure and
// no later verdict or message completes the record.
TEST_F(GssStepsTest, FailedAuthorisationCannotBeCompleted) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  kerberosToOffer(client);
  kovo_host::fail_next(kovo_host::Op::FindLoginSequences, -1700);
  Step chosen = choose(client, GSS_OFFER_LAYER_CONFIDENTIALITY, 0x10000, "");
  expectRefused(chosen, -1700);
  expectRefused(verdict(0), KOVO_ERR_BAD_ARGUMENT);
  expectNoLayer(METHOD_KERBEROS);

  // The same for an authorization id that names another user.
  kovo_host::session_discard(kovoID);
  kovoID = kovo_host::session_create();
  Initiator other("jdoe", &kMechKrb5, kFlags);
  kerberosToOffer(other);
  expectRefused(choose(other, GSS_OFFER_LAYER_INTEGRITY, 0x10000, "u:mmajor"),
                KOVO_ERR_AUTHZ_REFUSED);
  expectRefused(verdict(0), KOVO_ERR_BAD_ARGUMENT);
}

// The wrap and unwrap callbacks of a settled layer: messages both ways, the maximum buffer,
// and the frame errors.
TEST_F(GssStepsTest, SecurityLayerMessagesAndFrames) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  bindWithLayer(client, GSS_OFFER_LAYER_CONFIDENTIALITY);
  const uint32_t maxBuffer = record()->maxBuffer;
  ASSERT_GT(maxBuffer, 0u);

  // Server to client: sealed, framed, readable by the initiator.
  Bytes message(1000, 0x42), wrapped;
  uint32_t flags = 0;
  ASSERT_EQ(kovo_host::sec_layer_wrap(kovoID, 0x60, message, &wrapped, &flags), 0);
  EXPECT_EQ(flags, 0x60u);
  ASSERT_GT(wrapped.size(), 4u);
  uint32_t n = (uint32_t{wrapped[0]} << 24) | (wrapped[1] << 16) | (wrapped[2] << 8) | wrapped[3];
  EXPECT_EQ(n, wrapped.size() - 4);
  Bytes plain;
  int conf = 0;
  ASSERT_EQ(client.unwrap(Bytes(wrapped.begin() + 4, wrapped.end()), &plain, &conf),
            GSS_S_COMPLETE);
  EXPECT_EQ(plain, message);
  EXPECT_EQ(conf, 1);

  // The maximum buffer: exactly it passes, one byte more is refused; sealed at the maximum,
  // the token still fits the client's maximum buffer of its choice.
  Bytes atMax(maxBuffer, 1), overMax(maxBuffer + 1, 1);
  ASSERT_EQ(kovo_host::sec_layer_wrap(kovoID, 0x40, atMax, &wrapped, &flags), 0);
  EXPECT_EQ(flags, 0x40u);
  EXPECT_LE(wrapped.size() - 4, 0x10000u);
  ASSERT_EQ(client.unwrap(Bytes(wrapped.begin() + 4, wrapped.end()), &plain, &conf),
            GSS_S_COMPLETE);
  EXPECT_EQ(conf, 1);
  EXPECT_EQ(plain, atMax);
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID, 0x20, atMax, &wrapped, &flags), 0);
  EXPECT_EQ(flags, 0x20u);
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID, 0x60, overMax, &wrapped, &flags), -1633);
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID, 0, message, &wrapped, &flags), -1643);

  // Client to server: sealed and integrity-only messages, trailing bytes ignored.
  Bytes sealed = frame(client.wrap({'h', 'i'}, true));
  ASSERT_EQ(unwrapFrame(sealed, &plain, &flags), 0);
  EXPECT_EQ(plain, (Bytes{'h', 'i'}));
  EXPECT_EQ(flags, 0x60u);
  Bytes signedOnly = frame(client.wrap({'o', 'k'}, false));
  signedOnly.insert(signedOnly.end(), {9, 9, 9});
  ASSERT_EQ(unwrapFrame(signedOnly, &plain, &flags), 0);
  EXPECT_EQ(plain, (Bytes{'o', 'k'}));
  EXPECT_EQ(flags, 0x20u);

  // Frame errors.
  struct Case {
    Bytes frame;
    int32_t rc;
  };
  Bytes tokenOnly = client.wrap({'x'}, true);
  Bytes longer = frame(tokenOnly);
  longer[3] += 1;  // one byte more than follows
  const Case cases[] = {
      {{}, -1637},
      {{0, 0, 0}, -1637},
      {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, -1637},
      {longer, -1637},
      {frame({}), -1647},
      {frame(Bytes(60, 0x33)), -1632},
  };
  for (const Case& c : cases) {
    Bytes out = {7};
    flags = 7;
    EXPECT_EQ(unwrapFrame(c.frame, &out, &flags), c.rc) << c.frame.size();
  }
}

// A replayed frame, and a frame ahead of the one the context expects, are refused by the
// unwrap callback: never delivered.
TEST_F(GssStepsTest, ReplayedAndReorderedFramesAreRefused) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  bindWithLayer(client, GSS_OFFER_LAYER_INTEGRITY);
  const Bytes a = frame(client.wrap({'a'}, false));
  const Bytes b = frame(client.wrap({'b'}, false));
  const Bytes c = frame(client.wrap({'c'}, false));
  Bytes plain;
  uint32_t flags = 0;
  ASSERT_EQ(unwrapFrame(a, &plain, &flags), 0);
  plain.clear();
  EXPECT_EQ(unwrapFrame(a, &plain, &flags), KOVO_ERR_FAILURE);  // duplicate
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(unwrapFrame(c, &plain, &flags), KOVO_ERR_FAILURE);  // gap: b is missing
  EXPECT_TRUE(plain.empty());
  bool traced = false;
  for (const auto& line : kovo_host::traces()) {
    if (line.source == kovo_host::TraceLine::SecLayer && line.text.rfind("GSS_Unwrap: ", 0) == 0)
      traced = true;
  }
  EXPECT_TRUE(traced);
}

// The unwrap callback leaves the host's frame as it was, also for an integrity-only token,
// which the GSSAPI library rearranges in place when it is handed one.
TEST_F(GssStepsTest, UnwrapLeavesTheHostsFrameUnchanged) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  bindWithLayer(client, GSS_OFFER_LAYER_INTEGRITY);
  for (const bool sealed : {false, true}) {
    const Bytes message = {'s', 'e', 'a', 'r', 'c', 'h'};
    const Bytes framed = frame(client.wrap(message, sealed));
    const Bytes before = framed;
    Bytes plain;
    uint32_t flags = 0;
    ASSERT_EQ(unwrapFrame(framed, &plain, &flags), 0) << "sealed " << sealed;
    EXPECT_EQ(plain, message);
    EXPECT_EQ(framed, before) << "sealed " << sealed;
  }
}

// The callbacks serve a session only once it is authenticated.
TEST_F(GssStepsTest, CallbacksBeforeAuthentication) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  sasl(client.step({}));  // state 2
  SecLayerHandle handle = kovo_host::make_sec_layer_handle(kovoID, METHOD_KERBEROS);
  uint32_t flags = 9, length = 9;
  void* out = reinterpret_cast<void*>(1);
  const uint8_t frameBytes[8] = {0, 0, 0, 4, 1, 2, 3, 4};
  EXPECT_EQ(GSS_SecLayerWrap(handle, 0x20, 4, frameBytes, &flags, &length, &out), -1654);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(GSS_SecLayerUnwrap(handle, 0x20, 8, frameBytes, &flags, &length, &out), -1654);
  // A handle of a session without a record.
  const uint32_t bare = kovo_host::session_create();
  handle = kovo_host::make_sec_layer_handle(bare, METHOD_KERBEROS);
  EXPECT_EQ(GSS_SecLayerUnwrap(handle, 0x20, 8, frameBytes, &flags, &length, &out), -1665);
  kovo_host::session_discard(bare);
}

// Out of host memory at the steps that hand blocks to the host: -1635 and nothing leaked.
TEST_F(GssStepsTest, HostAllocationFailures) {
  Initiator client("jdoe", &kMechKrb5, kFlags);
  kovo_host::fail_allocation_after(0);
  Step accept = sasl(client.step({}));
  kovo_host::fail_allocation_after(-1);
  expectRefused(accept, KOVO_ERR_NO_MEMORY);
  EXPECT_EQ(record()->state, SASL_STATE_AUTHNEG);
  ASSERT_FALSE(traces().empty());
  EXPECT_EQ(traces()[0].rfind("GSS_Accept_sec_context: ", 0), 0u);

  // The callbacks' output blocks.
  kovo_host::session_discard(kovoID);
  kovoID = kovo_host::session_create();
  Initiator bound("jdoe", &kMechKrb5, kFlags);
  ASSERT_EQ(kerberosBind(bound, GSS_OFFER_LAYER_CONFIDENTIALITY).rc, 0);
  Bytes out;
  uint32_t flags = 0;
  const Bytes framed = frame(bound.wrap({'m'}, true));
  kovo_host::fail_allocation_after(0);
  EXPECT_EQ(kovo_host::sec_layer_wrap(kovoID, 0x40, Bytes{'m'}, &out, &flags), KOVO_ERR_NO_MEMORY);
  kovo_host::fail_allocation_after(0);
  EXPECT_EQ(kovo_host::sec_layer_unwrap(kovoID, 0x40, framed, &out, &flags), KOVO_ERR_NO_MEMORY);
  kovo_host::fail_allocation_after(-1);
}

// The host refusing a store or a block of the authorising step: the step fails with the host's
// code and status 2, the list is released, the refused value is not stored, and the login
// cannot be completed afterwards.
TEST_F(GssStepsTest, HostRefusalsOfTheAuthorisingStep) {
  constexpr int32_t kRefused = -1700;
  struct Case {
    const char* what;
    kovo_host::Op op;         // Op::Count: none
    uint32_t attribute;
    bool allocation;          // MAF_Malloc fails instead
    const char16_t* methodAttribute;  // a method attribute refused by name instead
    int32_t rc;
    std::vector<uint32_t> left;
    int32_t state;
  };
  const Case cases[] = {
      {"attribute 1", kovo_host::Op::PutAttribute, 1, false, nullptr, kRefused, {},
       SASL_STATE_LOGIN_COMPLETE},
      {"login method list", kovo_host::Op::Count, 0, true, nullptr, KOVO_ERR_NO_MEMORY, {1},
       SASL_STATE_LOGIN_COMPLETE},
      {"attribute 11", kovo_host::Op::PutAttribute, 11, false, nullptr, kRefused, {1},
       SASL_STATE_LOGIN_COMPLETE},
      {"attribute 7", kovo_host::Op::PutAttribute, 7, false, nullptr, kRefused, {1, 11},
       SASL_STATE_LOGIN_COMPLETE},
      {"SASL Buffer Size", kovo_host::Op::Count, 0, false, GSS_ATTR_BUFFER_SIZE, kRefused, {},
       SASL_STATE_SSFREQ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kovo_host::session_discard(kovoID);
    kovo_host::reset();
    kovoID = kovo_host::session_create();
    Initiator client("jdoe", &kMechKrb5, kFlags);
    kerberosToOffer(client);
    if (c.allocation) {
      kovo_host::fail_allocation_after(0);
    } else if (c.methodAttribute != nullptr) {
      kovo_host::fail_next_method_attribute(c.methodAttribute, c.rc);
    } else {
      kovo_host::fail_next(c.op, c.rc, c.attribute);
    }
    Step chosen = choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "u:jdoe");
    kovo_host::fail_allocation_after(-1);
    expectRefused(chosen, c.rc);
    EXPECT_EQ(kovo_host::alloc_stats().live, liveBefore) << "the list was not released";
    EXPECT_EQ(kovo_host::attribute_numbers(kovoID), c.left);
    EXPECT_EQ(record()->state, c.state);
    if (c.state == SASL_STATE_SSFREQ) {
      EXPECT_EQ(record()->authzid, nullptr);
      EXPECT_FALSE(kovo_host::method_attribute(kovoID, 0, GSS_ATTR_BUFFER_SIZE).has_value());
    }
    Step after = verdict(0);
    EXPECT_LT(after.rc, 0);
    EXPECT_EQ(after.status & KOVO_TRANS_STATUS_SUCCESS, 0u);
    EXPECT_FALSE(kovo_host::sec_layer_method(kovoID).has_value());
  }
}

// A refused switch of the security layer fails the final step: status 6, no token handed
// out (the SPNEGO one it held is released), and the layer serves no message.
TEST_F(GssStepsTest, RefusedLayerSwitchFailsTheFinalStep) {
  constexpr int32_t kRefused = -1700;
  for (const uint32_t method : {METHOD_KERBEROS, METHOD_SPNEGO}) {
    SCOPED_TRACE(method);
    kovo_host::session_discard(kovoID);
    kovo_host::reset();
    kovoID = kovo_host::session_create();
    Initiator client("jdoe", method == METHOD_KERBEROS ? &kMechKrb5 : &kMechSpnego, kFlags);
    if (method == METHOD_KERBEROS) {
      kerberosToOffer(client);
      ASSERT_EQ(choose(client, GSS_OFFER_LAYER_INTEGRITY, 0x1000, "").status, 0x11u);
    } else {
      ASSERT_EQ(sasl(client.step({}), METHOD_SPNEGO).status, 0x11u);
    }
    kovo_host::fail_next(kovo_host::Op::SetSecurityLayerMethod, kRefused);
    Step final = verdict(0, method);
    EXPECT_EQ(final.rc, kRefused);
    EXPECT_EQ(final.status, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED);
    EXPECT_TRUE(final.outNull);
    EXPECT_EQ(kovo_host::alloc_stats().live, liveBefore);
    expectNoLayer(method);
    expectRefused(verdict(0, method), KOVO_ERR_BAD_ARGUMENT);
  }
}
