// Test support: the realm's KDC, the initiator and the step-driving fixture.
#include "gss_test_support.h"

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

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RealmEnvironment);

// Sets the module up once for the program, as kerbsrv's load hook does, and registers the
// SPNEGO module's callbacks beside it.
void setUpModuleOnce() {
  // Set before the calls below, so a failed registration is reported once and not tried again by
  // later tests.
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

Initiator::Initiator(const std::string& user, gss_OID mechanism, OM_uint32 requested) {
  kovo_gss::Realm shared;
  shared.dir = g_realm.dir;
  shared.name = g_realm.name;
  shared.host = g_realm.host;
  std::string error;
  if (!kovo_gss::initiator_start(&peer, shared, user, "", mechanism, requested, &error)) {
    lastMajor = GSS_S_FAILURE;
    ADD_FAILURE() << error;
  }
}

Initiator::~Initiator() { kovo_gss::initiator_release(&peer); }

Bytes Initiator::step(const Bytes& serverToken) {
  Bytes token;
  std::string error;
  lastMajor = kovo_gss::initiator_step(&peer, serverToken, &token, &error);
  return token;
}

Bytes Initiator::wrap(const Bytes& message, bool conf) {
  Bytes frame;
  std::string error;
  const bool wrapped = kovo_gss::initiator_wrap(&peer, conf, message, &frame, &error);
  lastMajor = wrapped ? GSS_S_COMPLETE : GSS_S_FAILURE;
  return wrapped ? Bytes(frame.begin() + 4, frame.end()) : Bytes();
}

OM_uint32 Initiator::unwrap(const Bytes& token, Bytes* message, int* conf) {
  bool sealed = false;
  std::string error;
  message->clear();
  const bool unwrapped = kovo_gss::initiator_unwrap(&peer, frameToken(token), message, &sealed,
                                                    &error);
  if (conf != nullptr) *conf = sealed ? 1 : 0;
  lastMajor = unwrapped ? GSS_S_COMPLETE : GSS_S_FAILURE;
  return lastMajor;
}

void GssFixture::SetUp() {
  ASSERT_TRUE(g_realm.running) << "the test KDC is not running";
  kovo_host::reset();
  kovo_directory_reset();
  vem_sec_test_clear_pac();
  setUpModuleOnce();
  kovoID = kovo_host::session_create();
  // Taken after the one-time module set-up, so blocks that stay allocated for the whole program
  // don't count as leaks.
  liveBefore = kovo_host::alloc_stats().live;
}

void GssFixture::TearDown() {
  // Discarding comes first: it frees the records attached to the session, which would otherwise
  // show up as live blocks.
  kovo_host::session_discard(kovoID);
  const kovo_host::AllocStats stats = kovo_host::alloc_stats();
  EXPECT_EQ(stats.live, liveBefore) << "host blocks left by the mechanism";
  EXPECT_EQ(stats.badFrees, 0u);
}

Step GssFixture::sasl(const Bytes& in, uint32_t methodId) { return sasl(kovoID, in, methodId); }

Step GssFixture::sasl(uint32_t session, const Bytes& in, uint32_t methodId) {
  Step step;
  uint32_t outLength = 0xAAAA;
  // A marker address that is neither null nor a block: if the step never writes its output,
  // outNull stays false and the marker is not freed below.
  void* out = reinterpret_cast<void*>(1);
  step.rc = GSS_AcceptSecContext(session, methodId, nullptr, static_cast<uint32_t>(in.size()),
                                 in.empty() ? nullptr : in.data(), &outLength, &out, &step.status);
  step.outNull = out == nullptr;
  if (out != nullptr && out != reinterpret_cast<void*>(1)) {
    step.out.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outLength);
    // The block belongs to the host's allocator and must go back there for the live count to
    // balance.
    MAF_Free(out);
  }
  return step;
}

// Sends the value as four bytes in the machine's own byte order.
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
  // Without mutual authentication the initiator is complete after its first token and must not be
  // stepped again.
  if (client.lastMajor == GSS_S_CONTINUE_NEEDED) client.step(accept.out);
  EXPECT_EQ(client.lastMajor, GSS_S_COMPLETE);
  // After the accept, an empty input makes the server produce its wrapped offer.
  Step offer = sasl({});
  EXPECT_EQ(offer.rc, 0);
  EXPECT_EQ(offer.status, 0u);
  Bytes plain;
  EXPECT_EQ(client.unwrap(offer.out, &plain), GSS_S_COMPLETE);
  return plain;
}

Step GssFixture::choose(Initiator& client, uint8_t layer, uint32_t maxBuffer,
                        const std::string& authzid) {
  Bytes choice(4 + authzid.size());
  choice[0] = layer;
  choice[1] = static_cast<uint8_t>(maxBuffer >> 16);
  choice[2] = static_cast<uint8_t>(maxBuffer >> 8);
  choice[3] = static_cast<uint8_t>(maxBuffer);
  if (!authzid.empty()) std::memcpy(choice.data() + 4, authzid.data(), authzid.size());
  return sasl(client.wrap(choice, false));
}

// Returns the verdict's step unchecked, so the caller must test its rc.
Step GssFixture::kerberosBind(Initiator& client, uint8_t layer, const std::string& authzid) {
  kerberosToOffer(client);
  Step chosen = choose(client, layer, 0x10000, authzid);
  EXPECT_EQ(chosen.rc, 0);
  EXPECT_EQ(chosen.status, 0x11u);
  return verdict(0);
}

// Null when the lookup fails. The session owns the record, so the pointer is invalid once the
// session is discarded.
GssLsmContext* GssFixture::record(uint32_t methodId) {
  GssLsmContext* context = nullptr;
  return getGssContext(kovoID, methodId, &context) == 0 ? context : nullptr;
}

std::vector<std::string> GssFixture::traces() const { return kovo_host::traces(kovoID); }

// The big-endian length excludes its own four bytes: a 300-byte token gives 00 00 01 2C and a
// 304-byte frame. An empty token gives four zero bytes.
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

// Copies instead of casting, as the bytes need not be aligned for char16_t. An odd last byte is
// dropped: 5 bytes give 2 units.
std::string utf16Value(const Bytes& value) {
  std::u16string text(value.size() / 2, u'\0');
  std::memcpy(text.data(), value.data(), text.size() * 2);
  return kovo_host::utf16_to_utf8(std::span<const char16_t>(text.data(), text.size()));
}

}  // namespace gsstest
