// Session attributes, method attributes with their free callbacks, login sequences, the
// security-layer hand-off and injected failures of the stand-in host.
#include <gtest/gtest.h>

#include <cstring>

#include "host/kovo_host.h"

namespace {

// What the test free callbacks saw, and the blocks they released.
struct FreeLog {
  // Name and length of each call in call order, logged even when the callback then refuses its
  // arguments.
  std::vector<std::pair<std::u16string, uint64_t>> calls;
  std::vector<int> values;  // the int each released block held
};
// Global because the callback's signature has no context argument through which a test could pass
// its own log.
FreeLog g_free;

// A free callback for values that hold the address of a heap int: releases it and clears
// the stored address, as a module's callback does.
int32_t free_int_box(const char16_t* name, uint64_t length, void* value) {
  g_free.calls.emplace_back(name, length);
  // A value of another size, such as a 4-byte integer, is refused here before its bytes could be
  // taken for a pointer and deleted.
  if (value == nullptr || length != sizeof(int*)) return KOVO_ERR_BAD_ARGUMENT;
  int* box = nullptr;
  // The value points at the stored bytes of a pointer, not at the int itself, so the pointer is
  // copied out first; memcpy needs no alignment of the stored bytes.
  std::memcpy(&box, value, sizeof box);
  if (box != nullptr) {
    g_free.values.push_back(*box);
    delete box;
  }
  // With the stored address cleared, a second call on the same bytes finds null and deletes
  // nothing.
  std::memset(value, 0, sizeof box);
  return 0;
}

// Stores the address of a new heap int holding v under (session, method, name).
int32_t put_box(uint32_t kovoID, uint32_t method, const char16_t* name, int v) {
  // Passing &box makes the host copy the pointer's bytes, not the int. From then on the stored
  // attribute stands for the heap int, which is released when free_int_box runs on it.
  int* box = new int(v);
  return SASLMech_PutMethodAttribute(kovoID, method, name, sizeof box, &box);
}

class HostAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    kovo_host::reset();
    // Emptied after the reset, so that callbacks the reset might run stay out of this test's log.
    g_free = {};
    id_ = kovo_host::session_create();
  }
  void TearDown() override {
    kovo_host::reset();
    // The results are ignored because most tests register one callback or none, and unregistering
    // an absent one returns KOVO_ERR_BAD_ARGUMENT.
    KOVO_UnregisterMethodAttrFreeCB(METHOD_KERBEROS);
    KOVO_UnregisterMethodAttrFreeCB(METHOD_SPNEGO);
  }
  uint32_t id_ = 0;
};

TEST_F(HostAttributes, SessionAttributesAreCopiedAndReadBackWithTheirLength) {
  char16_t dn[] = u"CN=Alice";
  // Lengths are in bytes and include the terminator: 8 characters plus the null, at 2 bytes each,
  // make 18. That stored null also ends the string read back below.
  ASSERT_EQ(KOVO_PutAttribute(id_, KOVO_ATTR_USER_DN, 0, sizeof dn, dn), 0);
  dn[0] = u'X';  // the host holds its own copy
  char16_t back[32] = {};
  // The length goes both ways: the room in bytes on entry, here 64, and the value's length on
  // return.
  uint32_t len = sizeof back;
  ASSERT_EQ(KOVO_GetAttribute(id_, KOVO_ATTR_USER_DN, 0, &len, back), 0);
  EXPECT_EQ(len, sizeof dn);
  EXPECT_EQ(std::u16string(back), u"CN=Alice");

  uint32_t state = 0;
  len = 4;
  EXPECT_EQ(KOVO_GetAttribute(id_, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, &len, &state),
            KOVO_ERR_NO_ATTRIBUTE);
  len = 4;  // room below the value: refused, the needed length reported, nothing written
  EXPECT_EQ(KOVO_GetAttribute(id_, KOVO_ATTR_USER_DN, 0, &len, &state), KOVO_ERR_BAD_LENGTH);
  EXPECT_EQ(len, sizeof dn);
  EXPECT_EQ(state, 0u);
  len = 4;
  // An unknown session is a bad argument, unlike a known session that merely lacks the attribute.
  EXPECT_EQ(KOVO_GetAttribute(id_ + 1000, 7, 0, &len, &state), KOVO_ERR_BAD_ARGUMENT);
}

TEST_F(HostAttributes, MethodAttributesAreKeyedBySessionMethodAndName) {
  uint32_t other = kovo_host::session_create();
  uint32_t v = 4096;
  ASSERT_EQ(SASLMech_PutMethodAttribute(id_, 0, u"SASL Buffer Size", 4, &v), 0);
  uint32_t back = 0;
  uint64_t len = 4;
  EXPECT_EQ(SASLMech_GetMethodAttribute(id_, 0, u"SASL Buffer Size", &len, &back), 0);
  EXPECT_EQ(back, 4096u);
  // Each tuple changes one part of the key that was stored: the session, the method, then the
  // letter case of the name. A miss on all three shows that names are compared case-sensitively.
  for (auto [session, method, name] :
       {std::tuple{other, 0u, u"SASL Buffer Size"}, std::tuple{id_, METHOD_KERBEROS, u"SASL Buffer Size"},
        std::tuple{id_, 0u, u"SASL buffer size"}}) {
    len = 4;
    EXPECT_EQ(SASLMech_GetMethodAttribute(session, method, name, &len, &back), KOVO_ERR_NO_ATTRIBUTE);
  }
  uint64_t small = 2;
  EXPECT_EQ(SASLMech_GetMethodAttribute(id_, 0, u"SASL Buffer Size", &small, &back),
            KOVO_ERR_BAD_LENGTH);
  EXPECT_EQ(small, 4u);
}

TEST_F(HostAttributes, FreeCallbackRunsOnReplaceAndOnDiscard) {
  ASSERT_EQ(KOVO_RegisterMethodAttrFreeCB(METHOD_KERBEROS, free_int_box), 0);
  ASSERT_EQ(put_box(id_, METHOD_KERBEROS, u"GSS Context", 1), 0);
  // The first put has nothing to replace, so no callback may have run yet.
  EXPECT_TRUE(g_free.calls.empty());
  ASSERT_EQ(put_box(id_, METHOD_KERBEROS, u"GSS Context", 2), 0);  // replaces the first
  ASSERT_EQ(g_free.values, std::vector<int>{1});
  ASSERT_TRUE(kovo_host::session_discard(id_));
  EXPECT_EQ(g_free.values, (std::vector<int>{1, 2}));
  ASSERT_EQ(g_free.calls.size(), 2u);
  // The length is that of the stored pointer, 8 bytes on a 64-bit platform, not the 4 of the int
  // it leads to.
  EXPECT_EQ(g_free.calls[1], (std::pair<std::u16string, uint64_t>{u"GSS Context", 8}));
  EXPECT_FALSE(kovo_host::session_exists(id_));
  auto calls = kovo_host::free_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].callbackOwner, METHOD_KERBEROS);
  EXPECT_EQ(calls[1].result, 0);
}

TEST_F(HostAttributes, AttributeOfAMethodWithoutCallbackIsFreedByTheSessionsMechanism) {
  // A SPNEGO bind stores the PAC under the Kerberos method id; only SPNEGO's callback exists.
  ASSERT_EQ(KOVO_RegisterMethodAttrFreeCB(METHOD_SPNEGO, free_int_box), 0);
  // This names the fallback: no callback is registered for the attribute's own method, Kerberos,
  // so the host turns to that of the session's mechanism.
  kovo_host::session_set_mechanism(id_, METHOD_SPNEGO);
  uint32_t plain = kovo_host::session_create();  // no mechanism named: nothing serves it
  ASSERT_EQ(put_box(id_, METHOD_KERBEROS, u"KERB AUTH DATA PAC", 7), 0);
  uint32_t v = 1;
  ASSERT_EQ(SASLMech_PutMethodAttribute(plain, METHOD_KERBEROS, u"Other", 4, &v), 0);
  ASSERT_TRUE(kovo_host::session_discard(id_));
  ASSERT_TRUE(kovo_host::session_discard(plain));
  EXPECT_EQ(g_free.values, std::vector<int>{7});
  auto calls = kovo_host::free_calls();
  // The records follow the order of the discards, so id_'s attribute comes first and the plain
  // session's second.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].methodId, METHOD_KERBEROS);
  EXPECT_EQ(calls[0].callbackOwner, METHOD_SPNEGO);
  EXPECT_EQ(calls[1].name, u"Other");
  EXPECT_EQ(calls[1].callbackOwner, 0u);  // dropped without a callback, and recorded so
}

TEST_F(HostAttributes, UnregisteringAFreeCallbackReleasesWhatItServes) {
  ASSERT_EQ(KOVO_RegisterMethodAttrFreeCB(METHOD_KERBEROS, free_int_box), 0);
  ASSERT_EQ(put_box(id_, METHOD_KERBEROS, u"GSS Context", 3), 0);
  uint32_t v = 9;
  ASSERT_EQ(SASLMech_PutMethodAttribute(id_, 0, u"SASL Buffer Size", 4, &v), 0);
  ASSERT_EQ(KOVO_UnregisterMethodAttrFreeCB(METHOD_KERBEROS), 0);
  // Unregistering runs the callback at once, while the session still exists, and removes the
  // attributes it serves. The one under method 0 stays.
  EXPECT_EQ(g_free.values, std::vector<int>{3});
  EXPECT_FALSE(kovo_host::method_attribute(id_, METHOD_KERBEROS, u"GSS Context"));
  EXPECT_TRUE(kovo_host::method_attribute(id_, 0, u"SASL Buffer Size"));
  EXPECT_EQ(KOVO_UnregisterMethodAttrFreeCB(METHOD_KERBEROS), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(KOVO_RegisterMethodAttrFreeCB(METHOD_KERBEROS, nullptr), KOVO_ERR_BAD_ARGUMENT);
}

TEST_F(HostAttributes, LoginSequenceIsRecognisableAndTheRequestRecorded) {
  LoginMethodEntry entry{KOVO_LOGIN_ENTRY_TYPE, METHOD_IPC_EXTERNAL, {0, 0, 0}};
  int32_t index = -1;
  uint8_t seq[KOVO_LOGIN_SEQUENCE_SIZE] = {};
  ASSERT_EQ(KOVO_FindLoginSequences(id_, &index, 1, &entry, sizeof seq, seq), 0);
  // The expected bytes follow from the session and the entries, so a test can compute them without
  // asking for a sequence; another method id gives other bytes.
  auto want = kovo_host::login_sequence_value(id_, {&entry, 1});
  EXPECT_EQ(std::memcmp(seq, want.data(), sizeof seq), 0);
  EXPECT_EQ(std::memcmp(seq, "KOVOLSEQ", 8), 0);
  LoginMethodEntry kerberos{KOVO_LOGIN_ENTRY_TYPE, METHOD_KERBEROS, {0, 0, 0}};
  EXPECT_NE(kovo_host::login_sequence_value(id_, {&kerberos, 1}), want);
  // One byte below the 160 a sequence takes. The refused call is recorded too, which is why two
  // requests are expected below.
  EXPECT_EQ(KOVO_FindLoginSequences(id_, &index, 1, &entry, 159, seq), KOVO_ERR_BAD_LENGTH);
  auto asked = kovo_host::login_sequence_requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kovoID, id_);
  EXPECT_EQ(asked[0].index, -1);
  EXPECT_EQ(asked[0].room, 160u);
  ASSERT_EQ(asked[0].entries.size(), 1u);
  EXPECT_EQ(asked[0].entries[0].methodId, METHOD_IPC_EXTERNAL);
}

TEST_F(HostAttributes, InjectedFailureHitsOnlyTheNamedAttribute) {
  // The failure stays armed until a put names this attribute: the identity number passes without
  // using it up, the first credential put fails, and the second succeeds.
  kovo_host::fail_next(kovo_host::Op::PutAttribute, KOVO_ERR_NO_MEMORY, KOVO_ATTR_USER_CREDENTIAL);
  uint32_t v = 4;
  EXPECT_EQ(KOVO_PutAttribute(id_, KOVO_ATTR_USER_IDENTITY_NUMBER, 0, 4, &v), 0);
  EXPECT_EQ(KOVO_PutAttribute(id_, KOVO_ATTR_USER_CREDENTIAL, 0, 4, &v), KOVO_ERR_NO_MEMORY);
  EXPECT_EQ(KOVO_PutAttribute(id_, KOVO_ATTR_USER_CREDENTIAL, 0, 4, &v), 0);
  // The count includes the call that was made to fail.
  EXPECT_EQ(kovo_host::call_count(kovo_host::Op::PutAttribute), 3u);
}

// Security-layer callbacks of the test: wrap prefixes 'W', unwrap strips it; both reach the
// method attributes of their session through the handle.
int32_t test_wrap(SecLayerHandle h, uint32_t flags, uint32_t n, const void* in,
                  uint32_t* outFlags, uint32_t* outLength, void** out) {
  uint32_t size = 0;
  uint64_t len = 4;
  // The size is not used further; reading it proves that the handle leads to the right session and
  // method. Without the attribute the wrap fails.
  if (SecLayer_GetMethodAttribute(h, u"Size", &len, &size) != 0) return KOVO_ERR_NO_CONTEXT;
  SecLayer_Trace(h, "wrap");
  // The output must come from MAF_Malloc because the host takes it over and releases it; the extra
  // byte holds the prefix.
  auto* block = static_cast<uint8_t*>(MAF_Malloc(n + 1));
  block[0] = 'W';
  std::memcpy(block + 1, in, n);
  *out = block;
  *outLength = n + 1;
  *outFlags = flags & 0x60;
  return 0;
}
int32_t test_unwrap(SecLayerHandle h, uint32_t flags, uint32_t n, const void* in,
                    uint32_t* outFlags, uint32_t* outLength, void** out) {
  // Without this check n - 1 would wrap to 0xFFFFFFFF for an empty message, as n is unsigned.
  if (n == 0) return KOVO_ERR_BAD_LENGTH;
  auto* block = static_cast<uint8_t*>(MAF_Malloc(n - 1));
  std::memcpy(block, static_cast<const uint8_t*>(in) + 1, n - 1);
  *out = block;
  *outLength = n - 1;
  *outFlags = 0x20;
  return 0;
}

TEST_F(HostAttributes, SecurityLayerIsCalledThroughTheSessionsHandleAfterTheSwitch) {
  auto before = kovo_host::alloc_stats();
  std::vector<uint8_t> msg{1, 2, 3}, out;
  uint32_t flags = 0;
  // Nothing is switched on yet, so wrapping is refused, and so is choosing a method whose
  // callbacks are not registered. The order that works is register, then set the method, then
  // wrap.
  EXPECT_EQ(kovo_host::sec_layer_wrap(id_, 0x20, msg, &out, &flags), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(SASLMech_SetSecurityLayerMethod(id_, METHOD_KERBEROS), KOVO_ERR_BAD_ARGUMENT);
  ASSERT_EQ(KOVO_RegisterSecLayerCB(METHOD_KERBEROS, 0x60, test_wrap, test_unwrap), 0);
  uint32_t size = 100;
  // Must be stored before the first wrap, since test_wrap returns KOVO_ERR_NO_CONTEXT when it
  // cannot read it.
  ASSERT_EQ(SASLMech_PutMethodAttribute(id_, METHOD_KERBEROS, u"Size", 4, &size), 0);
  ASSERT_EQ(SASLMech_SetSecurityLayerMethod(id_, METHOD_KERBEROS), 0);
  EXPECT_EQ(kovo_host::sec_layer_method(id_), METHOD_KERBEROS);
  ASSERT_EQ(kovo_host::sec_layer_wrap(id_, 0x40, msg, &out, &flags), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{'W', 1, 2, 3}));
  // The wrap callback returns its input flags masked with 0x60, so 0x40 comes back unchanged.
  EXPECT_EQ(flags, 0x40u);
  std::vector<uint8_t> plain;
  ASSERT_EQ(kovo_host::sec_layer_unwrap(id_, 0x40, out, &plain, &flags), 0);
  EXPECT_EQ(plain, msg);
  // Only test_wrap writes a trace, so the unwrap adds no second entry.
  EXPECT_EQ(kovo_host::traces(id_), std::vector<std::string>{"wrap"});
  // A handle of another method reads that method's attributes: none here.
  SecLayerHandle spnego = kovo_host::make_sec_layer_handle(id_, METHOD_SPNEGO);
  uint64_t len = 4;
  EXPECT_EQ(SecLayer_GetMethodAttribute(spnego, u"Size", &len, &size), KOVO_ERR_NO_ATTRIBUTE);
  EXPECT_EQ(KOVO_UnregisterSecLayerCB(METHOD_KERBEROS), 0);
  EXPECT_EQ(KOVO_UnregisterSecLayerCB(METHOD_KERBEROS), KOVO_ERR_BAD_ARGUMENT);
  auto after = kovo_host::alloc_stats();
  EXPECT_EQ(after.live, before.live);  // the host released both output blocks
  EXPECT_EQ(after.badFrees, before.badFrees);
}

}  // namespace
