// The client side and the host's side of a GSSAPI bind (see bind_gss.h).
#include <dlfcn.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "directory/kovo_directory.h"
#include "host/bind_gss.h"

namespace kovo_gss {

// The length is given by hand because an OID is counted bytes, not a C string: 9 here and 6 below,
// without the literal's closing zero. The structs are non-const globals because initiators keep
// pointers to them.
gss_OID_desc kMechKrb5 = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kMechSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

namespace {

constexpr const char kKeytabKey[] = "q7r.kovo.gssapi.keytab";

// Runs a command line through the shell; returns whether it exited with 0.
bool run_shell(const std::string& command) {
  // Flushing first keeps text this process has already buffered ahead of what the command prints.
  std::fflush(nullptr);
  int rc = std::system(command.c_str());
  // A result of -1 means no child could be run, and a command killed by a signal has no exit code,
  // so both count as failure.
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// Quotes a text for the shell.
std::string shell_quote(const std::string& text) {
  std::string q = "'";
  // Nothing is special to the shell inside single quotes except the quote itself, so each one
  // closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Splits a blank-separated list.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Extraction skips runs of blanks, so repeated or trailing blanks yield no empty words, and an
  // empty text gives an empty list.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Gives a GSS buffer back to the library.
void release_buffer(gss_buffer_desc* buffer) {
  OM_uint32 minor = 0;
  if (buffer->value != nullptr) gss_release_buffer(&minor, buffer);
}

// Copies a GSS buffer into bytes.
Bytes to_bytes(const gss_buffer_desc& buffer) {
  // The result owns its bytes, so callers can release the GSS buffer right after the copy.
  const auto* p = static_cast<const uint8_t*>(buffer.value);
  return p == nullptr ? Bytes() : Bytes(p, p + buffer.length);
}

// Appends the messages of one status value to text.
void append_status(std::string* text, OM_uint32 value, int type) {
  OM_uint32 context = 0;
  // gss_display_status hands out one message per call and keeps its place in context, which
  // returns to 0 after the last one. A failing call ends the loop and leaves the text gathered so
  // far.
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc message{0, nullptr};
    if (GSS_ERROR(gss_display_status(&minor, value, type, GSS_C_NO_OID, &context, &message))) {
      break;
    }
    if (!text->empty()) *text += "; ";
    std::string part(static_cast<const char*>(message.value), message.length);
    while (!part.empty() && part.back() == '\0') part.pop_back();
    text->append(part);
    release_buffer(&message);
  } while (context != 0);
}

}  // namespace

// ---- The realm --------------------------------------------------------------------------------

// Reads the realm's variables and puts them into the environment; returns false when absent.
bool use_realm(const std::string& dir, Realm* realm, std::string* error) {
  std::ifstream in(dir + "/realm.env");
  if (!in) {
    *error = "no realm in " + dir + " (tools/kdc/kdc-realm.sh start " + dir + " makes one)";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // Lines read: export NAME='VALUE'
    if (line.rfind("export ", 0) != 0) continue;
    // The first '=' splits the line, so a value may contain more of them. For export
    // KOVO_KDC_REALM='KOVO.TEST' the name starts at 7, the length of "export ", and the value
    // loses its one pair of outer quotes. Escapes inside the quotes are not interpreted.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(7, eq - 7);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
      value = value.substr(1, value.size() - 2);
    }
    // The last argument makes the realm's value replace one that the process inherited.
    setenv(name.c_str(), value.c_str(), 1);
  }
  // These are looked up in the environment, not in the file, so a value inherited from the caller
  // also satisfies the check. The pointers belong to the environment and are copied into *realm
  // before the next setenv below.
  const char* name = std::getenv("KOVO_KDC_REALM");
  const char* host = std::getenv("KOVO_KDC_HOST");
  const char* users = std::getenv("KOVO_KDC_USERS");
  if (name == nullptr || host == nullptr || users == nullptr) {
    *error = dir + "/realm.env lacks the realm's name, host or users";
    return false;
  }
  // The assignment below replaces the whole struct, so the flag start_realm set just before its
  // call here has to be carried over.
  bool started = realm->started;
  *realm = Realm{dir, name, host, split_words(users), started};
  // The directory names the keytab of the GSSAPI modules; both the current directory and any
  // later reset of it see the realm's.
  std::string keytab = "FILE:" + dir + "/ldap.keytab";
  std::string config = std::string(kKeytabKey) + "=" + keytab;
  // An existing setting is kept and the realm's entry goes after it, separated by ';': "a=b"
  // becomes "a=b;" followed by the keytab entry. The old text is copied before setenv replaces it.
  if (const char* old = std::getenv("KOVO_DIRECTORY_CONFIG"); old != nullptr && *old != '\0') {
    config = std::string(old) + ";" + config;
  }
  setenv("KOVO_DIRECTORY_CONFIG", config.c_str(), 1);
  kovo_directory_set_config(kKeytabKey, keytab.c_str());
  return true;
}

// Starts a realm with the script and uses it.
bool start_realm(const std::string& script, const std::string& dir, Realm* realm,
                 std::string* error) {
  // Only the script's standard output is dropped; its error messages still reach the user.
  if (!run_shell(shell_quote(script) + " start " + shell_quote(dir) + " >/dev/null")) {
    *error = "cannot start a realm in " + dir + " with " + script;
    return false;
  }
  // Set before use_realm, which preserves the flag while it fills in the other fields.
  realm->started = true;
  return use_realm(dir, realm, error);
}

// Stops a realm this process started.
bool stop_realm(const std::string& script, Realm* realm) {
  // A realm that was only used, not started here, is left running and counts as success, so
  // callers need not tell the two apart.
  if (!realm->started) return true;
  // Cleared before the script runs, so a second call does nothing and returns true even if this
  // stop fails.
  realm->started = false;
  return run_shell(shell_quote(script) + " stop " + shell_quote(realm->dir));
}

// Returns a user's ticket cache.
std::string user_ccache(const Realm& realm, const std::string& user) {
  return "FILE:" + realm.dir + "/users/" + user + ".ccache";
}

// ---- The initiator -----------------------------------------------------------------------------

// Returns the status texts of a GSS result.
std::string gss_status_text(OM_uint32 major, OM_uint32 minor) {
  std::string text;
  append_status(&text, major, GSS_C_GSS_CODE);
  // A minor status of 0 carries no mechanism detail, so only the major texts are returned.
  if (minor != 0) append_status(&text, minor, GSS_C_MECH_CODE);
  return text;
}

// Acquires the user's credential and names the target.
bool initiator_start(Initiator* initiator, const Realm& realm, const std::string& user,
                     const std::string& target, gss_OID mech, OM_uint32 flags,
                     std::string* error) {
  // Lets an initiator be reused without leaking its old handles. It also means the struct must be
  // initialised before the call, since the release reads those handles.
  initiator_release(initiator);
  std::string ccache = user_ccache(realm, user);
  // The store names the cache for this one credential, so the user's tickets are used whatever the
  // process's default cache is, and one process can act as several users.
  gss_key_value_element_desc element{"ccache", ccache.c_str()};
  gss_key_value_set_desc store{1, &element};
  // The credential covers both mechanisms; the one that is actually used is chosen by mech, which
  // initiator_step passes on.
  gss_OID_desc both[2] = {kMechKrb5, kMechSpnego};
  gss_OID_set_desc mechs{2, both};
  OM_uint32 minor = 0;
  OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                          GSS_C_INITIATE, &store, &initiator->cred, nullptr,
                                          nullptr);
  if (GSS_ERROR(major)) {
    *error = "no credential of " + user + " in " + ccache + ": " + gss_status_text(major, minor);
    return false;
  }
  std::string name = target.empty() ? "ldap@" + realm.host : target;
  // The slash decides how the name is read: "ldap@host" is a host-based service, while
  // "ldap/host@REALM" is taken as a Kerberos principal as it stands.
  bool principal = name.find('/') != std::string::npos;
  gss_buffer_desc text{name.size(), const_cast<char*>(name.data())};
  major = gss_import_name(&minor, &text,
                          principal ? GSS_KRB5_NT_PRINCIPAL_NAME : GSS_C_NT_HOSTBASED_SERVICE,
                          &initiator->target);
  if (GSS_ERROR(major)) {
    *error = "cannot name " + name + ": " + gss_status_text(major, minor);
    initiator_release(initiator);
    return false;
  }
  // Only the pointer is kept, so the OID must outlive the initiator, as the two global ones do.
  initiator->mech = mech;
  initiator->reqFlags = flags;
  return true;
}

// Runs one initiator step.
OM_uint32 initiator_step(Initiator* initiator, const Bytes& in, Bytes* out, std::string* error) {
  // This empties *out before in is read, so the two must be different vectors.
  out->clear();
  gss_buffer_desc input{in.size(), const_cast<uint8_t*>(in.data())};
  gss_buffer_desc output{0, nullptr};
  OM_uint32 minor = 0;
  // The first call finds no context and creates one; later calls continue it through the same
  // handle. An empty input is passed as no buffer, which is how the first call is made.
  OM_uint32 major = gss_init_sec_context(
      &minor, initiator->cred, &initiator->context, initiator->target, initiator->mech,
      initiator->reqFlags, 0, GSS_C_NO_CHANNEL_BINDINGS, in.empty() ? GSS_C_NO_BUFFER : &input,
      nullptr, &output, &initiator->retFlags, nullptr);
  *out = to_bytes(output);
  release_buffer(&output);
  if (GSS_ERROR(major)) {
    *error = "gss_init_sec_context: " + gss_status_text(major, minor);
  } else {
    // GSS_S_CONTINUE_NEEDED is not an error but leaves this false: another token from the server
    // is still expected.
    initiator->complete = major == GSS_S_COMPLETE;
  }
  return major;
}

// Wraps a message into a frame.
bool initiator_wrap(Initiator* initiator, bool confidential, const Bytes& in, Bytes* frame,
                    std::string* error) {
  gss_buffer_desc input{in.size(), const_cast<uint8_t*>(in.data())};
  gss_buffer_desc token{0, nullptr};
  OM_uint32 minor = 0;
  int sealed = 0;
  OM_uint32 major = gss_wrap(&minor, initiator->context, confidential ? 1 : 0, GSS_C_QOP_DEFAULT,
                             &input, &sealed, &token);
  if (GSS_ERROR(major)) {
    *error = "gss_wrap: " + gss_status_text(major, minor);
    return false;
  }
  // The length counts the token without its own four bytes: a 300-byte token gives 00 00 01 2C and
  // a frame of 304 bytes.
  uint32_t n = static_cast<uint32_t>(token.length);
  frame->assign({static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  const auto* p = static_cast<const uint8_t*>(token.value);
  frame->insert(frame->end(), p, p + token.length);
  release_buffer(&token);
  return true;
}

// Unwraps a frame.
bool initiator_unwrap(Initiator* initiator, const Bytes& frame, Bytes* out, bool* confidential,
                      std::string* error) {
  if (frame.size() < 4) {
    *error = "a frame of " + std::to_string(frame.size()) + " bytes has no length";
    return false;
  }
  uint32_t n = (static_cast<uint32_t>(frame[0]) << 24) | (frame[1] << 16) | (frame[2] << 8) |
               frame[3];
  // The frame must hold exactly one token, so both a cut-off frame and one with trailing bytes are
  // refused before the library sees them.
  if (n != frame.size() - 4) {
    *error = "the frame's length " + std::to_string(n) + " does not match its " +
             std::to_string(frame.size() - 4) + " bytes";
    return false;
  }
  gss_buffer_desc token{n, const_cast<uint8_t*>(frame.data() + 4)};
  gss_buffer_desc plain{0, nullptr};
  OM_uint32 minor = 0;
  int sealed = 0;
  OM_uint32 major = gss_unwrap(&minor, initiator->context, &token, &plain, &sealed, nullptr);
  // Stricter than GSS_ERROR: supplementary statuses, such as a replayed or out-of-sequence token,
  // are refused too. The library may have produced plaintext in those cases, hence the release.
  if (major != GSS_S_COMPLETE) {
    *error = "gss_unwrap: " + gss_status_text(major, minor);
    release_buffer(&plain);
    return false;
  }
  *out = to_bytes(plain);
  if (confidential != nullptr) *confidential = sealed != 0;
  release_buffer(&plain);
  return true;
}

// Releases what the initiator holds.
void initiator_release(Initiator* initiator) {
  OM_uint32 minor = 0;
  // Each handle is released only if it is set, and the struct then returns to its defaults, so a
  // partly started initiator can be released and a second release does nothing.
  if (initiator->context != GSS_C_NO_CONTEXT) {
    gss_delete_sec_context(&minor, &initiator->context, GSS_C_NO_BUFFER);
  }
  if (initiator->target != GSS_C_NO_NAME) gss_release_name(&minor, &initiator->target);
  if (initiator->cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &initiator->cred);
  *initiator = Initiator{};
}

// ---- The server module ----------------------------------------------------------------------------

// Loads a GSSAPI server module.
bool load_server_module(const std::string& modulesDir, uint32_t methodId, ServerModule* module,
                        std::string* error) {
  // Any id other than METHOD_KERBEROS selects the SPNEGO module. The id is stored with the module,
  // and run_bind makes the same comparison on it to pick the client's mechanism.
  bool krb5 = methodId == METHOD_KERBEROS;
  std::string path = modulesDir + (krb5 ? "/kerbsrv.so" : "/spnegosrv.so");
  const char* entry = krb5 ? "SASL_GSSKerberos" : "SASL_GSSNegotiate";
  // RTLD_NOW makes an unresolved symbol fail here with a message instead of in the middle of a
  // bind; RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown loader error");
    return false;
  }
  auto fn = reinterpret_cast<SaslMechanismFn>(dlsym(handle, entry));
  if (fn == nullptr) {
    *error = path + " does not export " + entry;
    return false;
  }
  *module = ServerModule{handle, fn, methodId, entry};
  return true;
}

// Calls the mechanism once.
Step server_step(const ServerModule& module, uint32_t kovoID, const std::string& what,
                 const Bytes& input) {
  Step step;
  step.what = what;
  step.inLength = static_cast<uint32_t>(input.size());
  uint32_t outLength = 0;
  void* output = nullptr;
  // No authorization id is passed here; for Kerberos it travels inside the wrapped choice. An
  // empty input goes in as a null pointer with length 0.
  step.result = module.mechanism(kovoID, nullptr, step.inLength,
                                 input.empty() ? nullptr : input.data(), &outLength, &output,
                                 &step.status);
  // The host owns the block the mechanism hands over, so it is copied first and then given back
  // with MAF_Free, whatever the result was.
  if (output != nullptr) {
    const auto* p = static_cast<const uint8_t*>(output);
    step.output.assign(p, p + outLength);
    MAF_Free(output);
  }
  return step;
}

// ---- A whole bind ---------------------------------------------------------------------------------

namespace {

// Runs the server step and records it; returns it.
const Step& record_step(BindResult* r, const ServerModule& module, uint32_t kovoID,
                        const std::string& what, const Bytes& input) {
  r->steps.push_back(server_step(module, kovoID, what, input));
  // The reference points into r->steps, so it holds only until the next step is recorded; callers
  // must finish with one step before running another.
  const Step& s = r->steps.back();
  // Once set, this stays set for the rest of the bind, even if a later step fails.
  if ((s.status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0) r->authenticated = true;
  return s;
}

// Tells whether a step ended the bind (a failure, or success reported).
bool step_ended(const Step& s) {
  return s.result != 0 || (s.status & (KOVO_TRANS_STATUS_FAILED | KOVO_TRANS_STATUS_SUCCESS)) != 0;
}

// Sends the host's verdict and, when the bind succeeds, takes the final step's token into the
// initiator (SPNEGO parks its last token there).
void verdict_step(BindResult* r, const ServerModule& module, uint32_t kovoID, uint32_t value,
                  Initiator* initiator) {
  // The verdict travels as four bytes in the machine's own byte order.
  Bytes verdict(4);
  std::memcpy(verdict.data(), &value, 4);
  const Step& s = record_step(r, module, kovoID, "verdict " + std::to_string(value), verdict);
  // This keeps the module's own report. If the client then fails to finish its context, success
  // stays true and ran turns false, so both must be looked at.
  r->success = s.result == 0 && (s.status & KOVO_TRANS_STATUS_SUCCESS) != 0;
  if (r->success && !initiator->complete) {
    Bytes ignored;
    if (s.output.empty()) {
      r->error = "the initiator's context is not complete and the final step sent no token";
      r->ran = false;
      return;
    }
    // A step can succeed and still want another token; that leaves no error text, so the line
    // below supplies one.
    if (GSS_ERROR(initiator_step(initiator, s.output, &ignored, &r->error)) ||
        !initiator->complete) {
      if (r->error.empty()) r->error = "the final token did not complete the initiator's context";
      r->ran = false;
    }
  }
}

// The Kerberos exchange after the context: the empty token, the offer, the choice.
bool layer_steps(BindResult* r, const ServerModule& module, uint32_t kovoID,
                 const BindOptions& options, Initiator* initiator) {
  const Step& offer = record_step(r, module, kovoID, "empty token", Bytes());
  // Returning with r->error empty tells run_bind that the module ended the bind, not that the
  // client failed.
  if (step_ended(offer)) return false;
  // The offer is a bare GSS token (no frame): unwrap it as it stands.
  gss_buffer_desc token{offer.output.size(), const_cast<uint8_t*>(offer.output.data())};
  gss_buffer_desc out{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 major = gss_unwrap(&minor, initiator->context, &token, &out, nullptr, nullptr);
  if (major != GSS_S_COMPLETE || out.length != 4) {
    r->error = major != GSS_S_COMPLETE ? "the offer does not unwrap: " + gss_status_text(major, minor)
                                       : "the offer has " + std::to_string(out.length) + " bytes";
    release_buffer(&out);
    return false;
  }
  const auto* o = static_cast<const uint8_t*>(out.value);
  // One byte of layer bits, then a 24-bit big-endian size: 06 00 40 00 offers integrity and
  // confidentiality (0x02 and 0x04) with a buffer of 0x4000, or 16384 bytes.
  r->offeredLayers = o[0];
  r->offeredMaxBuffer = (static_cast<uint32_t>(o[1]) << 16) | (o[2] << 8) | o[3];
  release_buffer(&out);

  Bytes choice;
  // A raw choice that is set but empty is still sent, as a wrapped message of zero bytes.
  if (options.rawChoice) {
    choice = *options.rawChoice;
  } else {
    // The same layout as the offer: layer 0x04 with 65536 gives 04 01 00 00. Only the low 24 bits
    // of the size are sent, so 0x1000000 would go out as 0. The authorization id follows without a
    // terminator.
    choice = {options.layer, static_cast<uint8_t>(options.clientMaxBuffer >> 16),
              static_cast<uint8_t>(options.clientMaxBuffer >> 8),
              static_cast<uint8_t>(options.clientMaxBuffer)};
    choice.insert(choice.end(), options.authzid.begin(), options.authzid.end());
  }
  gss_buffer_desc in{choice.size(), choice.data()};
  gss_buffer_desc wrapped{0, nullptr};
  // Confidentiality is off here whatever layer is chosen: the negotiation messages are only
  // integrity-protected, and the chosen layer applies to later messages.
  major = gss_wrap(&minor, initiator->context, 0, GSS_C_QOP_DEFAULT, &in, nullptr, &wrapped);
  if (GSS_ERROR(major)) {
    r->error = "cannot wrap the choice: " + gss_status_text(major, minor);
    return false;
  }
  Bytes wrappedChoice = to_bytes(wrapped);
  release_buffer(&wrapped);
  const Step& chosen = record_step(r, module, kovoID, "choice", wrappedChoice);
  return !((chosen.status & KOVO_TRANS_STATUS_AUTHENTICATED) == 0 || chosen.result != 0);
}

}  // namespace

// Runs a whole bind.
BindResult run_bind(const ServerModule& module, const Realm& realm, uint32_t kovoID,
                    const BindOptions& options, Initiator* initiator) {
  BindResult r;
  bool krb5 = module.methodId == METHOD_KERBEROS;
  OM_uint32 flags = GSS_C_SEQUENCE_FLAG | GSS_C_REPLAY_FLAG | GSS_C_INTEG_FLAG | GSS_C_CONF_FLAG;
  if (options.mutual) flags |= GSS_C_MUTUAL_FLAG;
  // Failures on the client's side return with ran still false and the reason in r.error.
  if (!initiator_start(initiator, realm, options.user, options.target,
                       krb5 ? &kMechKrb5 : &kMechSpnego, flags, &r.error)) {
    return r;
  }
  Bytes token;
  if (GSS_ERROR(initiator_step(initiator, Bytes(), &token, &r.error))) return r;
  // Context tokens until the server has accepted the context.
  for (int round = 0; round < 8; ++round) {
    // With mutual authentication, Kerberos sends its token, feeds the server's reply to the
    // initiator and leaves the loop once that completes the context. Without it the initiator is
    // complete before the first round, and the server must answer with no token. The limit of 8
    // stops an exchange that never settles.
    const Step& s = record_step(&r, module, kovoID, "context token", token);
    if (s.result != 0 || (s.status & KOVO_TRANS_STATUS_FAILED) != 0) {
      // A refusal by the module is a valid outcome of the bind, so ran is true and error stays
      // empty.
      r.ran = true;
      return r;
    }
    if ((s.status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0) break;  // SPNEGO: token parked
    if (!initiator->complete) {
      if (GSS_ERROR(initiator_step(initiator, s.output, &token, &r.error))) return r;
    } else if (!s.output.empty()) {
      r.error = "the server sent a token after the initiator's context was complete";
      return r;
    }
    if (krb5 && initiator->complete) break;  // on to the empty token and the offer
  }
  if (krb5 && !layer_steps(&r, module, kovoID, options, initiator)) {
    // An empty error means the module refused; otherwise the client could not go on.
    r.ran = r.error.empty();
    return r;
  }
  // Kerberos cannot get here unauthenticated, because layer_steps returns true only after an
  // authenticated step; this catches a SPNEGO exchange that used up its rounds.
  if (!r.authenticated) {
    r.error = r.error.empty() ? "the server did not authenticate the client" : r.error;
    return r;
  }
  r.ran = true;
  // The host runs its login on the authenticated session before it hands the verdict.
  const uint32_t verdict = options.login ? options.login(kovoID) : options.verdict;
  verdict_step(&r, module, kovoID, verdict, initiator);
  return r;
}

}  // namespace kovo_gss
