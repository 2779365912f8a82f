// Cyrus SASL's GSSAPI client (libsasl2 and its GSSAPI plug-in), an independent client of the
// Kerberos mechanism, against SASL_GSSKerberos of the loaded kerbsrv.so: whole binds with each
// security layer and with the client's authorization id, then messages through the layer both
// ways (sasl_encode into the module's unwrap callback, its wrap callback into sasl_decode).
#include <gssapi/gssapi_krb5.h>
#include <sasl/sasl.h>

#include <cstring>

#include "gss_bind_support.h"

namespace {

using gss_test::BindTest;
using gss_test::Bytes;

// Gives the client's authorization id to the GSSAPI plug-in (SASL_CB_USER).
int authzid_callback(void* context, int id, const char** result, unsigned* length) {
  if (id != SASL_CB_USER) return SASL_BADPARAM;
  const auto* text = static_cast<const std::string*>(context);
  *result = text->c_str();
  if (length != nullptr) *length = static_cast<unsigned>(text->size());
  return SASL_OK;
}

// A Cyrus SASL client connection of one realm user.
class CyrusBindTest : public BindTest {
 protected:
  // The library stays initialised until the process ends: sasl_client_done would unload the
  // plug-ins, and their own process-wide blocks would then be reported as ours.
  static void SetUpTestSuite() { ASSERT_EQ(sasl_client_init(nullptr), SASL_OK); }
  void TearDown() override {
    if (conn_ != nullptr) sasl_dispose(&conn_);
    BindTest::TearDown();
  }

  // Opens the client for user with the given strength range and authorization id.
  void open(const std::string& user, unsigned minSsf, unsigned maxSsf, const std::string& authzid) {
    OM_uint32 minor = 0;
    std::string ccache = kovo_gss::user_ccache(*gss_test::realm(), user);
    ASSERT_EQ(gss_krb5_ccache_name(&minor, ccache.c_str(), nullptr), GSS_S_COMPLETE);
    authzid_ = authzid;
    // The callback table holds every callback as int (*)(void); the library calls it with the
    // arguments of its id.
    using AnyCallback = int (*)(void);
    callbacks_[0] = {SASL_CB_USER,
                     reinterpret_cast<AnyCallback>(reinterpret_cast<void (*)()>(&authzid_callback)),
                     &authzid_};
    callbacks_[1] = {SASL_CB_LIST_END, nullptr, nullptr};
    ASSERT_EQ(sasl_client_new("ldap", gss_test::realm()->host.c_str(), nullptr, nullptr,
                              authzid.empty() ? nullptr : callbacks_, 0, &conn_),
              SASL_OK);
    sasl_security_properties_t props{};
    props.min_ssf = minSsf;
    props.max_ssf = maxSsf;
    props.maxbufsize = 65536;
    ASSERT_EQ(sasl_setprop(conn_, SASL_SEC_PROPS, &props), SASL_OK);
  }

  // Runs the whole bind: Cyrus's tokens into the module's steps, then the verdict; returns the
  // steps.
  std::vector<kovo_gss::Step> run() {
    std::vector<kovo_gss::Step> steps;
    const kovo_gss::ServerModule* module = gss_test::server_module(METHOD_KERBEROS);
    if (module == nullptr) return steps;
    kovo_host::session_set_mechanism(kovoID_, METHOD_KERBEROS);
    const char* out = nullptr;
    unsigned outLength = 0;
    const char* mech = nullptr;
    int rc = sasl_client_start(conn_, "GSSAPI", nullptr, &out, &outLength, &mech);
    EXPECT_EQ(rc, SASL_CONTINUE) << sasl_errdetail(conn_);
    while (rc == SASL_CONTINUE || rc == SASL_OK) {
      Bytes token(reinterpret_cast<const uint8_t*>(out),
                  reinterpret_cast<const uint8_t*>(out) + (out != nullptr ? outLength : 0));
      steps.push_back(kovo_gss::server_step(*module, kovoID_, "cyrus token", token));
      const kovo_gss::Step& s = steps.back();
      if (s.result != 0 || (s.status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0) break;
      if (rc == SASL_OK) {
        ADD_FAILURE() << "the client was done before the server";
        return steps;
      }
      rc = sasl_client_step(conn_, reinterpret_cast<const char*>(s.output.data()),
                            static_cast<unsigned>(s.output.size()), nullptr, &out, &outLength);
      EXPECT_TRUE(rc == SASL_OK || rc == SASL_CONTINUE) << rc << ": " << sasl_errdetail(conn_);
    }
    if (!steps.empty() && (steps.back().status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0 &&
        steps.back().result == 0) {
      steps.push_back(kovo_gss::server_step(*module, kovoID_, "verdict", Bytes(4, 0)));
    }
    return steps;
  }

  // Sends one message each way through the layer and checks both arrive.
  void exchange(uint32_t layerFlags) {
    const std::string up = "modifyRequest over Cyrus SASL";
    const char* out = nullptr;
    unsigned outLength = 0;
    ASSERT_EQ(sasl_encode(conn_, up.data(), static_cast<unsigned>(up.size()), &out, &outLength),
              SASL_OK);
    Bytes frame(reinterpret_cast<const uint8_t*>(out),
                reinterpret_cast<const uint8_t*>(out) + outLength);
    Bytes plain;
    uint32_t flags = 0;
    ASSERT_EQ(kovo_host::sec_layer_unwrap(kovoID_, 0, frame, &plain, &flags), 0);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), up);
    EXPECT_EQ(flags & layerFlags, layerFlags);
    const Bytes down(20000, 0xC3);
    ASSERT_EQ(kovo_host::sec_layer_wrap(kovoID_, layerFlags, down, &frame, &flags), 0);
    ASSERT_EQ(sasl_decode(conn_, reinterpret_cast<const char*>(frame.data()),
                          static_cast<unsigned>(frame.size()), &out, &outLength),
              SASL_OK)
        << sasl_errdetail(conn_);
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(out),
                    reinterpret_cast<const uint8_t*>(out) + outLength),
              down);
  }

  sasl_conn_t* conn_ = nullptr;
  std::string authzid_;
  sasl_callback_t callbacks_[2]{};
};

TEST_F(CyrusBindTest, LayersAndAuthorizationIds) {
  struct Case {
    const char* what;
    const char* user;
    unsigned minSsf, maxSsf;
    const char* authzid;
    int32_t result;            // of the authenticating step
    uint32_t finalLayer;       // layer bits of the final step
    const char* dn;
  };
  const Case cases[] = {
      {"confidentiality", "jdoe", 2, 256, "", 0, KOVO_TRANS_STATUS_PRIVACY, gss_test::kJdoeDn},
      {"integrity only", "mmajor", 1, 1, "", 0, KOVO_TRANS_STATUS_INTEGRITY, gss_test::kMmajorDn},
      {"no layer", "jdoe", 0, 0, "", 0, 0, gss_test::kJdoeDn},
      {"authorization id of the same user", "jdoe", 1, 256, "u:jdoe", 0,
       KOVO_TRANS_STATUS_PRIVACY, gss_test::kJdoeDn},
      {"authorization id of another user", "jdoe", 1, 256, "u:mmajor", -1659, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (conn_ != nullptr) sasl_dispose(&conn_);
    kovo_host::session_discard(kovoID_);
    kovoID_ = kovo_host::session_create();
    open(c.user, c.minSsf, c.maxSsf, c.authzid);
    std::vector<kovo_gss::Step> steps = run();
    // AP-REQ, the empty token after AP-REP, the choice (and the verdict on success).
    ASSERT_GE(steps.size(), 3u);
    const kovo_gss::Step& choice = steps[2];
    EXPECT_EQ(choice.result, c.result);
    EXPECT_EQ(user_dn(), c.dn);
    if (c.result != 0) {
      EXPECT_EQ(steps.size(), 3u);
      EXPECT_NE(choice.status & KOVO_TRANS_STATUS_FAILED, 0u);
      continue;
    }
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[3].status,
              KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_FINAL | c.finalLayer);
    const void* ssf = nullptr;
    ASSERT_EQ(sasl_getprop(conn_, SASL_SSF, &ssf), SASL_OK);
    unsigned strength = *static_cast<const unsigned*>(ssf);
    EXPECT_EQ(strength > 1, c.finalLayer == KOVO_TRANS_STATUS_PRIVACY);
    EXPECT_EQ(strength == 0, c.finalLayer == 0);
    if (c.finalLayer != 0) {
      exchange(c.finalLayer == KOVO_TRANS_STATUS_PRIVACY ? KOVO_TRANS_STATUS_PRIVACY
                                                          : KOVO_TRANS_STATUS_INTEGRITY);
    }
  }
}

}  // namespace
