// Test support of the GSSAPI mechanism's tests: a temporary realm with its own KDC for the
// whole test program, the shared MIT initiator, and a fixture that drives the mechanism's steps
// through the stand-in host and directory.
#pragma once

#include <gssapi/gssapi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gss/gsslsm_ctx.h"
#include "host/bind_gss.h"
#include "host/kovo_host.h"

namespace gsstest {

using Bytes = std::vector<uint8_t>;

// The realm of the test program: where it lives and its names.
struct Realm {
  std::string dir;
  std::string name;  // KOVO.TEST
  std::string host;  // dc1.kovo.test
  bool running = false;
};

// Returns the realm started for this program (the KDC runs from the first test on).
const Realm& realm();

// A ticket cache path of one realm user.
std::string userCache(const std::string& user);

// One security context towards ldap@<host> of the shared initiator (kovo_gss::Initiator),
// released at the end, with the bare tokens that the steps take and give.
struct Initiator {
  kovo_gss::Initiator peer;
  OM_uint32 lastMajor = 0;

  // Acquires the user's credential from the ticket cache; mech is kMechKrb5 or kMechSpnego.
  Initiator(const std::string& user, gss_OID mech, OM_uint32 flags);
  ~Initiator();
  Initiator(const Initiator&) = delete;
  Initiator& operator=(const Initiator&) = delete;

  // Runs gss_init_sec_context on a server token (empty for the first); returns the token.
  Bytes step(const Bytes& serverToken);
  // gss_wrap (conf when asked) of a message; returns the token without its frame.
  Bytes wrap(const Bytes& message, bool conf);
  // gss_unwrap of a bare token; returns GSS_S_COMPLETE or GSS_S_FAILURE and the message.
  OM_uint32 unwrap(const Bytes& token, Bytes* message, int* conf = nullptr);
};

using kovo_gss::kMechKrb5;
using kovo_gss::kMechSpnego;

// What one SASL step reported.
struct Step {
  int32_t rc = 0;
  uint32_t status = 0;
  Bytes out;
  bool outNull = true;
};

// The fixture of every test that drives the mechanism: the host and directory stand-ins reset,
// the keytab configured, one fresh session; at the end the session is discarded and the test
// fails when host blocks are left or freed twice.
class GssFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One SASL step of the session for the method id (Kerberos by default).
  Step sasl(const Bytes& in, uint32_t methodId = METHOD_KERBEROS);
  Step sasl(uint32_t kovoID, const Bytes& in, uint32_t methodId);
  // A step with a u32 verdict.
  Step verdict(uint32_t value, uint32_t methodId = METHOD_KERBEROS);

  // Runs a Kerberos bind up to the security-layer offer; returns the offer's plaintext.
  Bytes kerberosToOffer(Initiator& client);
  // Sends a choice (layer byte, max buffer, authzid) wrapped by the client; returns the step.
  Step choose(Initiator& client, uint8_t layer, uint32_t maxBuffer, const std::string& authzid);
  // Runs a whole Kerberos bind with the layer chosen and a zero verdict; returns the last step.
  Step kerberosBind(Initiator& client, uint8_t layer, const std::string& authzid = "");

  // The session's record, or null.
  GssLsmContext* record(uint32_t methodId = METHOD_KERBEROS);
  // The session's traces.
  std::vector<std::string> traces() const;

  uint32_t kovoID = 0;
  uint64_t liveBefore = 0;
};

// Frames a token as the security layer does: its 4-byte big-endian length, then the token.
Bytes frameToken(const Bytes& token);

// Reads a UTF-16 attribute value up to its terminator as UTF-8.
std::string utf16Value(const Bytes& value);

}  // namespace gsstest
