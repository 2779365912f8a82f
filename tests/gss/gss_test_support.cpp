// Test support: the realm's KDC, the initiator and the step-driving fixture.
#include "gss_test_support.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "directory/kovo_directory.h"
#include "directory/sec/vem_sec_test.h"
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"

namespace gsstest {

gss_OID_desc kKerberosOid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

namespace {

Realm g_realm;

// Users of the realm: two with directory objects, one known by altSecurityIdentities, one
// without any object.
constexpr const char kUsers[] = "jdoe mmajor john.doe nobody";

// Starts the KDC once for the program and stops it at exit.
class RealmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/kovo-gss-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    g_realm.dir = pattern;
    std::string command = std::string(KOVO_KDC_SCRIPT) + " start " + g_realm.dir +
                          " --users '" + kUsers + "' >" + g_realm.dir + "/start.log 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "gss tests: the test KDC did not start (%s/start.log)\n",
                   g_realm.dir.c_str());
      return;
    }
    std::ifstream env(g_realm.dir + "/realm.env");
    std::string line;
    while (std::getline(env, line)) {
      // export NAME='value'
      const size_t eq = line.find('=');
      if (line.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
      std::string name = line.substr(7, eq - 7);
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      // The acceptor credential must come from the identity the module registers: the
      // service keytab is not made the default one.
      if (name == "KRB5_KTNAME") continue;
      setenv(name.c_str(), value.c_str(), 1);
      if (name == "KOVO_KDC_REALM") g_realm.name = value;
      if (name == "KOVO_KDC_HOST") g_realm.host = value;
    }
    setenv("KOVO_DIRECTORY_CONFIG",
           ("q7r.kovo.gssapi.keytab=FILE:" + g_realm.dir + "/ldap.keytab").c_str(), 1);
    g_realm.running = true;
  }
  void TearDown() override {
    if (g_realm.dir.empty()) return;
    std::string command = std::string(KOVO_KDC_SCRIPT) + " stop " + g_realm.dir +
                          " >/dev/null 2>&1; rm -rf " + g_realm.dir;
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "gss tests: KDC stop failed\n");
  }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RealmEnvironment);

// Sets the module up once for the program, as kerbsrv's load hook does, and registers the
// SPNEGO module's callbacks beside it.
void setUpModuleOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  ASSERT_EQ(gssModuleLoad(METHOD_KERBEROS), 0);
  ASSERT_EQ(KOVO_RegisterMethodAttrFreeCB(METHOD_SPNEGO, gssMethodAttrFree), 0);
  ASSERT_EQ(KOVO_RegisterSecLayerCB(METHOD_SPNEGO, 0x60, GSS_SecLayerWrap, GSS_SecLayerUnwrap),
            0);
}

}  // namespace

const Realm& realm() { return g_realm; }

std::string userCache(const std::string& user) {
  return "FILE:" + g_realm.dir + "/users/" + user + ".ccache";
}

Initiator::Initiator(const std::string& user, gss_OID mechanism, OM_uint32 requested)
    : mech(mechanism), flags(requested) {
  OM_uint32 minor = 0;
  const std::string cache = userCache(user);
  gss_key_value_element_desc element = {"ccache", cache.c_str()};
  gss_key_value_set_desc store = {1, &element};
  gss_OID_set_desc mechs = {1, mechanism};
  lastMajor = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                    GSS_C_INITIATE, &store, &cred, nullptr, nullptr);
  std::string service = "ldap@" + g_realm.host;
  gss_buffer_desc name = {service.size(), service.data()};
  gss_import_name(&minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &target);
}

Initiator::~Initiator() {
  OM_uint32 minor = 0;
  if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
  if (target != GSS_C_NO_NAME) gss_release_name(&minor, &target);
  if (cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred);
}

Bytes Initiator::step(const Bytes& serverToken) {
  OM_uint32 minor = 0;
  gss_buffer_desc in = {serverToken.size(), const_cast<uint8_t*>(serverToken.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  lastMajor = gss_init_sec_context(&minor, cred, &context, target, mech, flags, 0,
                                   GSS_C_NO_CHANNEL_BINDINGS, serverToken.empty() ? nullptr : &in,
                                   nullptr, &out, nullptr, nullptr);
  Bytes token(static_cast<uint8_t*>(out.value), static_cast<uint8_t*>(out.value) + out.length);
  gss_release_buffer(&minor, &out);
  return token;
}

Bytes Initiator::wrap(const Bytes& message, bool conf) {
  OM_uint32 minor = 0;
  gss_buffer_desc in = {message.size(), const_cast<uint8_t*>(message.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  lastMajor = gss_wrap(&minor, context, conf ? 1 : 0, GSS_C_QOP_DEFAULT, &in, nullptr, &out);
  Bytes token(static_cast<uint8_t*>(out.value), static_cast<uint8_t*>(out.value) + out.length);
  gss_release_buffer(&minor, &out);
  return token;
}

OM_uint32 Initiator::unwrap(const Bytes& token, Bytes* message, int* conf) {
  OM_uint32 minor = 0;
  gss_buffer_desc in = {token.size(), const_cast<uint8_t*>(token.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  lastMajor = gss_unwrap(&minor, context, &in, &out, conf, nullptr);
  message->assign(static_cast<uint8_t*>(out.value),
                  static_cast<uint8_t*>(out.value) + out.length);
  gss_release_buffer(&minor, &out);
  return lastMajor;
}

void GssFixture::SetUp() {
  ASSERT_TRUE(g_realm.running) << "the test KDC is not running";
  kovo_host::reset();
  kovo_directory_reset();
  vem_sec_test_clear_pac();
  setUpModuleOnce();
  kovoID = kovo_host::session_create();
  liveBefore = kovo_host::alloc_stats().live;
}

void GssFixture::TearDown() {
  kovo_host::session_discard(kovoID);
  const kovo_host::AllocStats stats = kovo_host::alloc_stats();
  EXPECT_EQ(stats.live, liveBefore) << "host blocks left by the mechanism";
  EXPECT_EQ(stats.badFrees, 0u);
}

Step GssFixture::sasl(const Bytes& in, uint32_t methodId) { return sasl(kovoID, in, methodId); }

Step GssFixture::sasl(uint32_t session, const Bytes& in, uint32_t methodId) {
  Step step;
  uint32_t outLength = 0xAAAA;
  void* out = reinterpret_cast<void*>(1);
  step.rc = GSS_AcceptSecContext(session, methodId, nullptr, static_cast<uint32_t>(in.size()),
                                 in.empty() ? nullptr : in.data(), &outLength, &out, &step.status);
  step.outNull = out == nullptr;
  if (out != nullptr && out != reinterpret_cast<void*>(1)) {
    step.out.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outLength);
    MAF_Free(out);
  }
  return step;
}

Step GssFixture::verdict(uint32_t value, uint32_t methodId) {
  Bytes in(4);
  std::memcpy(in.data(), &value, 4);
  return sasl(in, methodId);
}

Bytes GssFixture::kerberosToOffer(Initiator& client) {
  Bytes token = client.step({});
  Step accept = sasl(token);
  EXPECT_EQ(accept.rc, 0);
  EXPECT_EQ(accept.status, 0u);
  if (client.lastMajor == GSS_S_CONTINUE_NEEDED) client.step(accept.out);
  EXPECT_EQ(client.lastMajor, GSS_S_COMPLETE);
  Step offer = sasl({});
  EXPECT_EQ(offer.rc, 0);
  EXPECT_EQ(offer.status, 0u);
  Bytes plain;
  EXPECT_EQ(client.unwrap(offer.out, &plain), GSS_S_COMPLETE);
  return plain;
}

Step GssFixture::choose(Initiator& client, uint8_t layer, uint32_t maxBuffer,
                        const std::string& authzid) {
  Bytes choice = {layer, static_cast<uint8_t>(maxBuffer >> 16),
                  static_cast<uint8_t>(maxBuffer >> 8), static_cast<uint8_t>(maxBuffer)};
  choice.insert(choice.end(), authzid.begin(), authzid.end());
  return sasl(client.wrap(choice, false));
}

Step GssFixture::kerberosBind(Initiator& client, uint8_t layer, const std::string& authzid) {
  kerberosToOffer(client);
  Step chosen = choose(client, layer, 0x10000, authzid);
  EXPECT_EQ(chosen.rc, 0);
  EXPECT_EQ(chosen.status, 0x11u);
  return verdict(0);
}

GssLsmContext* GssFixture::record(uint32_t methodId) {
  GssLsmContext* context = nullptr;
  return getGssContext(kovoID, methodId, &context) == 0 ? context : nullptr;
}

std::vector<std::string> GssFixture::traces() const { return kovo_host::traces(kovoID); }

Bytes frameToken(const Bytes& token) {
  const auto n = static_cast<uint32_t>(token.size());
  Bytes out(4 + token.size());
  out[0] = static_cast<uint8_t>(n >> 24);
  out[1] = static_cast<uint8_t>(n >> 16);
  out[2] = static_cast<uint8_t>(n >> 8);
  out[3] = static_cast<uint8_t>(n);
  if (!token.empty()) std::memcpy(out.data() + 4, token.data(), token.size());
  return out;
}

std::string utf16Value(const Bytes& value) {
  std::u16string text(value.size() / 2, u'\0');
  std::memcpy(text.data(), value.data(), text.size() * 2);
  return kovo_host::utf16_to_utf8(std::span<const char16_t>(text.data(), text.size()));
}

}  // namespace gsstest
