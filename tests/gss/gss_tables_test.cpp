// Tables of the mechanism: GSS status to host code, the refusal of per-message results, the
// mechanism table, trace lines, the library looked up by name, and the record's lifecycle
// through the host's attribute store.
#include <dlfcn.h>

#include <cstring>

#include "gss/gss_library.h"
#include "gss/gss_login.h"
#include "gss/gss_sasl.h"
#include "gss/gss_status.h"
#include "gss_test_support.h"

using namespace gsstest;

namespace {

class GssTablesTest : public GssFixture {};
using GssLibraryDeathTest = GssFixture;
using GssRecordDeathTest = GssFixture;

}  // namespace

TEST(GssStatusMap, MajorAndMinorToHostCode) {
  struct Case {
    uint32_t major, minor;
    int32_t code;
  };
  const Case cases[] = {
      {GSS_S_COMPLETE, 12, 0},
      {GSS_S_CONTINUE_NEEDED, 22, 0},
      {GSS_S_BAD_MECH, 0, -1693},
      {GSS_S_BAD_NAME, 0, -1648},
      {GSS_S_BAD_NAMETYPE, 12, -1648},
      {GSS_S_NO_CRED, 0, -1658},
      {GSS_S_DEFECTIVE_CREDENTIAL, 0, -1658},
      {GSS_S_NO_CONTEXT, 0, -1655},
      {GSS_S_DEFECTIVE_TOKEN, 34, -1632},
      {GSS_S_CREDENTIALS_EXPIRED, 0, -1644},
      {GSS_S_CONTEXT_EXPIRED, 0, -1644},
      {GSS_S_BAD_QOP, 22, -1636},
      {GSS_S_UNAUTHORIZED, 0, -1659},
      {GSS_S_FAILURE, 12, -1635},
      {GSS_S_FAILURE, 22, -1643},
      {GSS_S_FAILURE, 34, -1647},
      {GSS_S_FAILURE, 0xFFFFFFFF, -1647},
      {GSS_S_FAILURE, 0, -1647},
      // Compared as a whole value: any supplementary or calling-error bit maps by the minor.
      {GSS_S_DEFECTIVE_TOKEN | GSS_S_DUPLICATE_TOKEN, 12, -1635},
      {GSS_S_DEFECTIVE_TOKEN | GSS_S_OLD_TOKEN, 0, -1647},
      {GSS_S_NO_CONTEXT | GSS_S_CALL_INACCESSIBLE_READ, 0, -1647},
      {GSS_S_DUPLICATE_TOKEN, 22, -1643},
      {GSS_S_BAD_SIG, 0, -1647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gssStatusToError(c.major, c.minor), c.code) << std::hex << c.major << " " << c.minor;
  }
}

TEST(GssStatusMap, PerMessageResultsWithSupplementaryStatusAreRefused) {
  EXPECT_FALSE(gssMessageRefused(GSS_S_COMPLETE));
  for (uint32_t major : std::initializer_list<uint32_t>{GSS_S_DUPLICATE_TOKEN, GSS_S_OLD_TOKEN, GSS_S_UNSEQ_TOKEN,
                         GSS_S_GAP_TOKEN, GSS_S_CONTINUE_NEEDED, GSS_S_BAD_SIG, GSS_S_FAILURE,
                         GSS_S_CALL_BAD_STRUCTURE}) {
    EXPECT_TRUE(gssMessageRefused(major)) << std::hex << major;
  }
}

TEST(GssMechanismTable, OidToMethod) {
  struct Case {
    const char* bytes;
    uint32_t length;
    int32_t method;
  };
  const Case cases[] = {
      {"\x2a\x86\x48\x86\xf7\x12\x01\x02\x02", 9, 0x2B4},
      {"\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a", 10, 0x2B3},
      {"\x2a\x86\x48\x86\xf7\x12\x01\x02", 8, -1},        // shorter
      {"\x2a\x86\x48\x86\xf7\x12\x01\x02\x02\x01", 10, -1},  // longer, same prefix
      {"\x2b\x06\x01\x05\x05\x02", 6, -1},                // SPNEGO itself
      {"\x2a\x86\x48\x82\xf7\x12\x01\x02\x02", 9, -1},    // MS Kerberos OID
  };
  for (const Case& c : cases) {
    gss_OID_desc oid = {c.length, const_cast<char*>(c.bytes)};
    EXPECT_EQ(gssMechToMethod(&oid), c.method);
  }
  EXPECT_EQ(gssMechToMethod(GSS_C_NO_OID), -1);
}

// The function taken by name is the very object the process links (the library path is a
// link to the system's library, not a copy).
TEST_F(GssTablesTest, LibraryLookedUpByNameIsTheLinkedOne) {
  ASSERT_TRUE(gssLibraryLoaded());
  EXPECT_STREQ(gssLibraryPath, KOVO_GSSAPI_LIBRARY_PATH);
  EXPECT_EQ(gssLibraryFunction("gss_accept_sec_context"),
            reinterpret_cast<void*>(&gss_accept_sec_context));
  EXPECT_EQ(gssLibraryFunction("gss_display_name"), reinterpret_cast<void*>(&gss_display_name));
  EXPECT_EQ(gssLibraryFunction("gss_release_name"), reinterpret_cast<void*>(&gss_release_name));
}

TEST_F(GssLibraryDeathTest, FailedLookupEndsTheProcess) {
  ASSERT_TRUE(gssLibraryLoaded());
  EXPECT_EXIT(gssLibraryFunction("gss_no_such_function"), ::testing::ExitedWithCode(1),
              "gss_no_such_function");
}

// A GSSAPI library that cannot be opened ends the process with status 1, the loader's text
// on standard error as it is.
TEST_F(GssLibraryDeathTest, FailedOpenEndsTheProcess) {
  EXPECT_EXIT(gssLoadLibraryFrom("/nonexistent/libgssapi_krb5.so.2"),
              ::testing::ExitedWithCode(1),
              "^/nonexistent/libgssapi_krb5.so.2: cannot open shared object file: No such file "
              "or directory$");
}

// A bind after a set-up that stopped before the library was opened fails its step with -1647
// and a trace, and looks nothing up.
TEST_F(GssTablesTest, BindWithoutLibraryFailsTheStep) {
  void* saved = gssLibraryHandle;
  gssLibraryHandle = nullptr;
  Initiator client("jdoe", &kMechKrb5, GSS_C_MUTUAL_FLAG);
  Step step = sasl(client.step({}));
  gssLibraryHandle = saved;
  EXPECT_EQ(step.rc, KOVO_ERR_FAILURE);
  EXPECT_EQ(step.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_TRUE(step.outNull);
  ASSERT_EQ(traces().size(), 1u);
  EXPECT_EQ(traces()[0], "GSS_Accept_sec_context: the GSSAPI library is not loaded");
  EXPECT_EQ(record()->state, SASL_STATE_AUTHNEG);
}

// One trace line per display message, "label: text", the major's messages first; a status
// with two messages gives two lines in their order; long texts are cut at 8191 characters.
TEST_F(GssTablesTest, TraceLines) {
  gssTraceSaslStatus(kovoID, "GSS_Wrap", GSS_S_FAILURE | GSS_S_DUPLICATE_TOKEN, 0);
  std::vector<std::string> lines = traces();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "GSS_Wrap: Unspecified GSS failure.  Minor code may provide more information");
  EXPECT_EQ(lines[1], "GSS_Wrap: The token was a duplicate of an earlier token");
  EXPECT_EQ(lines[2].rfind("GSS_Wrap: ", 0), 0u);  // the minor's (mechanism) message

  kovo_host::clear_traces();
  std::string longText(10000, 'x');
  gssTraceToSasl(&kovoID, "GSS_Unwrap", longText.data(), longText.size());
  lines = traces();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 8191u);
  EXPECT_EQ(lines[0].rfind("GSS_Unwrap: xxx", 0), 0u);

  // A text is cut at its length: it need not end there.
  kovo_host::clear_traces();
  gssTraceToSasl(&kovoID, "GSS_Wrap", "abcdef", 3);
  EXPECT_EQ(traces(), std::vector<std::string>{"GSS_Wrap: abc"});

  kovo_host::clear_traces();
  SecLayerHandle handle = kovo_host::make_sec_layer_handle(kovoID, METHOD_KERBEROS);
  gssTraceSecLayerStatus(handle, "GSS_Unwrap", GSS_S_BAD_SIG, 0);
  auto all = kovo_host::traces();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].source, kovo_host::TraceLine::SecLayer);
  EXPECT_EQ(all[0].text, "GSS_Unwrap: A token had an invalid Message Integrity Check (MIC)");
}

// The record: created in state 1 with the Kerberos maximum, found again, refused when the
// stored value is not a record's address.
TEST_F(GssTablesTest, RecordCreationAndLookup) {
  GssLsmContext* context = nullptr;
  EXPECT_EQ(getGssContext(kovoID, METHOD_KERBEROS, &context), KOVO_ERR_NO_ATTRIBUTE);
  ASSERT_EQ(newGssContext(kovoID, METHOD_KERBEROS, &context), 0);
  EXPECT_EQ(context->state, SASL_STATE_AUTHNEG);
  EXPECT_EQ(context->kovoID, kovoID);
  EXPECT_EQ(context->method, static_cast<int32_t>(METHOD_KERBEROS));
  EXPECT_EQ(context->maxBuffer, 0xFFFFFFu);
  GssLsmContext* found = nullptr;
  EXPECT_EQ(getGssContext(kovoID, METHOD_KERBEROS, &found), 0);
  EXPECT_EQ(found, context);
  SecLayerHandle handle = kovo_host::make_sec_layer_handle(kovoID, METHOD_KERBEROS);
  EXPECT_EQ(GSS_HandleToGssContext(handle, &found), 0);
  EXPECT_EQ(found, context);

  GssLsmContext* spnego = nullptr;
  ASSERT_EQ(newGssContext(kovoID, METHOD_SPNEGO, &spnego), 0);
  EXPECT_EQ(spnego->maxBuffer, 0u);

  // A value of another length, and a null address (stored under a method id without a free
  // callback, which the host then discards as it is).
  constexpr uint32_t kBare = 0x999;
  const uint32_t other = kovo_host::session_create();
  uint32_t shortValue = 7;
  ASSERT_EQ(SASLMech_PutMethodAttribute(other, kBare, GSS_ATTR_CONTEXT, 4, &shortValue),
            0);
  found = reinterpret_cast<GssLsmContext*>(1);
  EXPECT_EQ(getGssContext(other, kBare, &found), KOVO_ERR_NO_CONTEXT);
  EXPECT_EQ(found, nullptr);
  void* null = nullptr;
  const uint32_t third = kovo_host::session_create();
  ASSERT_EQ(SASLMech_PutMethodAttribute(third, kBare, GSS_ATTR_CONTEXT, 8, &null), 0);
  EXPECT_EQ(getGssContext(third, kBare, &found), KOVO_ERR_NO_CONTEXT);
  handle = kovo_host::make_sec_layer_handle(third, kBare);
  EXPECT_EQ(GSS_HandleToGssContext(handle, &found), KOVO_ERR_NO_CONTEXT);

  // The host refusing the attribute: nothing is left behind.
  kovo_host::fail_next(kovo_host::Op::PutMethodAttribute, -1699);
  const uint32_t fourth = kovo_host::session_create();
  EXPECT_EQ(newGssContext(fourth, METHOD_KERBEROS, &found), -1699);
  for (uint32_t s : {other, third, fourth}) kovo_host::session_discard(s);
}

// The free callback by attribute name, and freeing a record that holds a context and a name.
TEST_F(GssTablesTest, FreeCallback) {
  EXPECT_EQ(gssMethodAttrFree(u"SASL Buffer Size", 4, nullptr), 0);
  uint32_t value = 0;
  EXPECT_EQ(gssMethodAttrFree(u"Other", 4, &value), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gssMethodAttrFree(u"gss context", 8, &value), KOVO_ERR_BAD_ARGUMENT);
  void* null = nullptr;
  EXPECT_EQ(gssMethodAttrFree(u"GSS Context", 8, nullptr), 0);
  EXPECT_EQ(gssMethodAttrFree(u"GSS Context", 8, &null), 0);
  EXPECT_EQ(gssMethodAttrFree(u"KERB AUTH DATA PAC", 8, &null), 0);

  // A record in state 1 after one accept step of a mutual bind holds a context and a name;
  // discarding the session releases both through the callback.
  Initiator client("jdoe", &kMechKrb5, GSS_C_MUTUAL_FLAG);
  Bytes token = client.step({});
  {
    // Keep the record in state 1: a SPNEGO initiator's first token would complete, so run
    // the Kerberos accept and move the state back.
    Step accept = sasl(token);
    ASSERT_EQ(accept.rc, 0);
    GssLsmContext* context = record();
    ASSERT_NE(context->gssContext, GSS_C_NO_CONTEXT);
    ASSERT_NE(context->clientName, GSS_C_NO_NAME);
    context->state = SASL_STATE_AUTHNEG;
  }
  kovo_host::session_discard(kovoID);
  auto calls = kovo_host::free_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, u"GSS Context");
  EXPECT_EQ(calls[0].length, 8u);
  EXPECT_EQ(calls[0].result, 0);
  kovoID = kovo_host::session_create();
}

// A stored value of another length than a record's address stops the process with the
// invariant's own text.
TEST_F(GssRecordDeathTest, FreeOfAValueOfAnotherLength) {
  GssLsmContext* context = nullptr;
  ASSERT_EQ(newGssContext(kovoID, METHOD_KERBEROS, &context), 0);
  EXPECT_DEATH(freeGssContext(4, &context),
               "gsslsm_ctx: .*freeGssContext: Assertion `len == sizeof\\(context\\)' failed");
}
