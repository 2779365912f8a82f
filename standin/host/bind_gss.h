// The client side and the host's side of a GSSAPI bind against a loaded server module: the
// test realm a bind runs in, a real MIT initiator with a ticket of that realm, the module's
// SASL steps as the host calls them, the SASL GSSAPI security-layer offer and choice of the
// client, and messages through the layer both ways. Used by `kovohost bind krb5|spnego`, the
// end-to-end tests and the benchmarks.
#pragma once

#include <gssapi/gssapi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kovo_gss {

using Bytes = std::vector<uint8_t>;

// ---- The realm -------------------------------------------------------------------------------

// A temporary realm made by tools/kdc/kdc-realm.sh.
struct Realm {
  std::string dir;    // the realm's folder
  std::string name;   // KOVO.TEST
  std::string host;   // the directory server's DNS host name: the service is ldap@host
  std::vector<std::string> users;
  bool started = false;  // started by this process (start_realm), to be stopped by it
};

// Reads DIR/realm.env and puts its variables into the environment (KRB5_CONFIG and the rest),
// and points the directory's keytab setting at the realm's service keytab. Call it before the
// first Kerberos call of the process and before a server module is loaded; returns false with
// a message in *error when the realm is not there.
bool use_realm(const std::string& dir, Realm* realm, std::string* error);

// Starts a realm in dir with the script (tools/kdc/kdc-realm.sh) and uses it; returns false
// with a message when it cannot be started.
bool start_realm(const std::string& script, const std::string& dir, Realm* realm,
                 std::string* error);

// Stops the KDC of a realm this process started; returns false when the script failed.
bool stop_realm(const std::string& script, Realm* realm);

// Returns the ticket cache of a realm user.
std::string user_ccache(const Realm& realm, const std::string& user);

// ---- The initiator -----------------------------------------------------------------------------

// The Kerberos V5 and SPNEGO mechanisms.
extern gss_OID_desc kMechKrb5;
extern gss_OID_desc kMechSpnego;

// A real MIT initiator: a user's credential from its ticket cache and a security context with
// the directory server's service.
struct Initiator {
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  gss_name_t target = GSS_C_NO_NAME;
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  gss_OID mech = GSS_C_NO_OID;
  OM_uint32 reqFlags = 0;
  OM_uint32 retFlags = 0;
  bool complete = false;
};

// Acquires the user's credential from its ticket cache and names the target ("ldap@host", or
// a Kerberos principal when target contains '/'); returns false with a message in *error.
bool initiator_start(Initiator* initiator, const Realm& realm, const std::string& user,
                     const std::string& target, gss_OID mech, OM_uint32 flags,
                     std::string* error);

// Runs gss_init_sec_context on the server's token (empty at first); returns the major status
// with the token to send in *out, or an error with a message in *error.
OM_uint32 initiator_step(Initiator* initiator, const Bytes& in, Bytes* out, std::string* error);

// Wraps a message into the security layer's frame (4-byte big-endian length, then the token);
// returns false with a message in *error.
bool initiator_wrap(Initiator* initiator, bool confidential, const Bytes& in, Bytes* frame,
                    std::string* error);

// Unwraps a frame of the security layer; *confidential tells whether it was sealed; returns
// false with a message in *error.
bool initiator_unwrap(Initiator* initiator, const Bytes& frame, Bytes* out, bool* confidential,
                      std::string* error);

// Releases the context, the name and the credential.
void initiator_release(Initiator* initiator);

// Returns the texts of a GSS status (major then minor messages), joined by "; ".
std::string gss_status_text(OM_uint32 major, OM_uint32 minor);

// ---- The server module ----------------------------------------------------------------------------

// A loaded GSSAPI server module and its SASL mechanism.
struct ServerModule {
  void* handle = nullptr;
  SaslMechanismFn mechanism = nullptr;
  uint32_t methodId = 0;  // METHOD_KERBEROS for kerbsrv, METHOD_SPNEGO for spnegosrv
  std::string name;       // "SASL_GSSKerberos" or "SASL_GSSNegotiate"
};

// Loads kerbsrv.so (methodId METHOD_KERBEROS) or spnegosrv.so (METHOD_SPNEGO) from a folder
// with dlopen; returns false with a message in *error.
bool load_server_module(const std::string& modulesDir, uint32_t methodId, ServerModule* module,
                        std::string* error);

// One SASL step as the host saw it.
struct Step {
  std::string what;     // what the client sent
  uint32_t inLength = 0;
  int32_t result = 0;
  uint32_t status = 0;
  Bytes output;         // a copy of the mechanism's output (its block went back to MAF_Free)
};

// Calls the module's mechanism once for the session, as the host does; returns the step.
Step server_step(const ServerModule& module, uint32_t kovoID, const std::string& what,
                 const Bytes& input);

// ---- A whole bind ---------------------------------------------------------------------------------

// Security-layer choice bytes of the client.
inline constexpr uint8_t kLayerNone = 0x01;
inline constexpr uint8_t kLayerIntegrity = 0x02;
inline constexpr uint8_t kLayerConfidentiality = 0x04;

// What one bind is asked to do.
struct BindOptions {
  std::string user;                 // a realm user
  std::string target;               // "" for ldap@<realm host>
  uint8_t layer = kLayerConfidentiality;  // the client's choice (Kerberos)
  uint32_t clientMaxBuffer = 0xFFFFFF;    // the client's maximum buffer in its choice
  std::string authzid;              // sent after the choice, when not empty
  std::optional<Bytes> rawChoice;   // choice plaintext sent as it stands, instead of the above
  bool mutual = true;               // the initiator asks for mutual authentication
  uint32_t verdict = 0;             // the host's verdict after the login sequence
  // The host's login between the authentication and the verdict: when set, it runs on the
  // authenticated session and the verdict it returns is sent in place of `verdict`.
  std::function<uint32_t(uint32_t kovoID)> login;
};

// What happened in one bind.
struct BindResult {
  std::vector<Step> steps;
  bool ran = false;           // every step that should run did (no client-side failure)
  bool authenticated = false; // a step reported 0x10
  bool success = false;       // the final step reported success
  uint8_t offeredLayers = 0;  // the server's offer (Kerberos)
  uint32_t offeredMaxBuffer = 0;
  std::string error;          // what went wrong on the client's side
};

// Runs a whole bind: the initiator's tokens through the module's steps, the security layer's
// offer and choice for Kerberos, the verdict, and (SPNEGO) the final token into the initiator.
// The initiator keeps the context for messages afterwards; returns the record of the bind.
BindResult run_bind(const ServerModule& module, const Realm& realm, uint32_t kovoID,
                    const BindOptions& options, Initiator* initiator);

}  // namespace kovo_gss
