// `kovohost bind krb5` and `kovohost bind spnego`: a whole GSSAPI bind for real. A real MIT
// initiator with a ticket of the test realm makes the client's tokens; the host hands each of
// them to the loaded kerbsrv.so's SASL_GSSKerberos (or spnegosrv.so's SASL_GSSNegotiate), runs
// the verdict step, and then sends messages through the security layer both ways: the client's
// sealed message through the module's unwrap callback, the server's through its wrap callback
// back into the initiator. Without --realm (or KOVO_KDC_DIR) a temporary realm is started with
// tools/kdc/kdc-realm.sh for the run and stopped afterwards.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "host/bind_gss.h"
#include "host/kovo_host.h"

namespace {

using kovo_gss::Bytes;

// Where the realm script is: the build names it by its full path, KOVO_KDC_SCRIPT may name
// another.
std::string kdc_script() {
  if (const char* s = std::getenv("KOVO_KDC_SCRIPT"); s != nullptr && *s != '\0') return s;
  return KOVOHOST_KDC_SCRIPT;
}

}  // namespace

// Starts a realm in a fresh folder and uses it; on failure stops what started and removes the
// folder. An interrupt meanwhile ends the script and removes the folder.
bool start_temporary_realm(kovo_gss::Realm* realm, std::string* error) {
  std::string dir = "/tmp/kovohost-realm-XXXXXX";
  if (!interrupts_make_folder(&dir)) {
    *error = "cannot make a folder for the realm";
    return false;
  }
  std::printf("starting a temporary realm in %s\n", dir.c_str());
  realm->dir = dir;
  if (run_realm_script({kdc_script(), "start", dir}, true)) {
    realm->started = true;
    if (kovo_gss::use_realm(dir, realm, error)) return true;
  } else {
    *error = "cannot start a realm in " + dir + " with " + kdc_script();
  }
  realm->started = true;  // a script that failed half-way may have left a KDC running
  stop_temporary_realm(realm);
  return false;
}

// Stops a realm this process started and removes its folder.
void stop_temporary_realm(kovo_gss::Realm* realm) {
  if (!realm->started) return;
  realm->started = false;
  run_realm_script({kdc_script(), "stop", realm->dir}, false);
  std::error_code ignored;
  std::filesystem::remove_all(realm->dir, ignored);
  interrupts_forget_folder();
  realm->dir.clear();
}

// Uses the named realm, the environment's, or a temporary one; returns false with a message.
bool open_realm(const std::string& dir, kovo_gss::Realm* realm, std::string* error) {
  std::string use = dir;
  if (use.empty()) {
    if (const char* env = std::getenv("KOVO_KDC_DIR"); env != nullptr && *env != '\0') use = env;
  }
  if (!use.empty()) return kovo_gss::use_realm(use, realm, error);
  return start_temporary_realm(realm, error);
}

namespace {

// What one GSSAPI bind is asked to do.
struct GssBind {
  uint32_t methodId = METHOD_KERBEROS;
  kovo_gss::BindOptions options;
  bool expectSuccess = true;  // for the demo: whether this bind is meant to succeed
};

// Returns the name of a layer choice.
const char* layer_name(uint8_t layer) {
  return layer == kovo_gss::kLayerConfidentiality ? "confidentiality"
         : layer == kovo_gss::kLayerIntegrity     ? "integrity"
                                                  : "none";
}

// Prints one SASL step as the host ran it.
void print_step(const kovo_gss::ServerModule& module, size_t index, uint32_t kovoID,
                const kovo_gss::Step& step) {
  std::printf("  step %zu: %s(session %u, %s, %u-byte input)\n", index + 1, module.name.c_str(),
              kovoID, step.what.c_str(), step.inLength);
  std::printf("    result:  %s\n", result_text(step.result).c_str());
  std::printf("    status:  %s\n", status_text(step.status).c_str());
  print_output("    ", static_cast<uint32_t>(step.output.size()),
               step.output.empty() ? nullptr : step.output.data());
}

// Sends one message each way through the session's security layer; returns whether both
// arrived intact.
bool exchange_messages(uint32_t kovoID, uint32_t layerBits, kovo_gss::Initiator* initiator) {
  bool confidential = (layerBits & KOVO_TRANS_STATUS_PRIVACY) != 0;
  uint32_t flags = confidential ? KOVO_TRANS_STATUS_PRIVACY : KOVO_TRANS_STATUS_INTEGRITY;
  std::string error;
  const std::string up = "searchRequest from the client";
  Bytes frame, plain;
  uint32_t outFlags = 0;
  bool ok = kovo_gss::initiator_wrap(initiator, confidential, Bytes(up.begin(), up.end()), &frame,
                                     &error);
  int32_t rc = ok ? kovo_host::sec_layer_unwrap(kovoID, flags, frame, &plain, &outFlags) : 0;
  std::printf("  client -> server: \"%s\", %zu-byte frame, unwrap callback %s, flags %s: \"%s\"\n",
              up.c_str(), frame.size(), result_text(rc).c_str(), layer_flags_text(outFlags).c_str(),
              std::string(plain.begin(), plain.end()).c_str());
  ok = ok && rc == 0 && std::string(plain.begin(), plain.end()) == up;
  const std::string down = "searchResultDone from the server";
  frame.clear();
  plain.clear();
  rc = kovo_host::sec_layer_wrap(kovoID, flags, Bytes(down.begin(), down.end()), &frame, &outFlags);
  bool sealed = false;
  bool back = rc == 0 && kovo_gss::initiator_unwrap(initiator, frame, &plain, &sealed, &error);
  std::printf("  server -> client: \"%s\", wrap callback %s, flags %s, %zu-byte frame, "
              "client unwrapped%s: \"%s\"\n",
              down.c_str(), result_text(rc).c_str(), layer_flags_text(outFlags).c_str(), frame.size(),
              sealed ? " (sealed)" : " (signed)", std::string(plain.begin(), plain.end()).c_str());
  if (!error.empty()) std::printf("  client: %s\n", error.c_str());
  return ok && back && std::string(plain.begin(), plain.end()) == down;
}

// Runs one bind and prints it; returns 0 when it went as expected, 1 when not, 2 when it could
// not be run.
int run_gss_bind(const HostOptions& options, const kovo_gss::Realm& realm, const GssBind& bind) {
  bool krb5 = bind.methodId == METHOD_KERBEROS;
  const char* file = krb5 ? "kerbsrv.so" : "spnegosrv.so";
  std::string error;
  void* handle = load_module(options, file, &error);
  kovo_gss::ServerModule module;
  module.name = krb5 ? "SASL_GSSKerberos" : "SASL_GSSNegotiate";
  module.methodId = bind.methodId;
  module.handle = handle;
  module.mechanism = handle == nullptr ? nullptr
                                       : reinterpret_cast<SaslMechanismFn>(module_entry(
                                             handle, file, module.name.c_str(), &error));
  if (module.mechanism == nullptr) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    return 2;
  }
  std::printf("  realm %s (%s), service ldap@%s, client %s@%s\n", realm.name.c_str(),
              realm.dir.c_str(), realm.host.c_str(), bind.options.user.c_str(),
              realm.name.c_str());
  auto allocBefore = kovo_host::alloc_stats();
  uint32_t kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(kovoID, bind.methodId);
  kovo_gss::Initiator initiator;
  kovo_gss::BindResult r = kovo_gss::run_bind(module, realm, kovoID, bind.options, &initiator);
  for (size_t i = 0; i < r.steps.size(); ++i) {
    print_step(module, i, kovoID, r.steps[i]);
    if (krb5 && r.steps[i].what == "empty token" && r.offeredLayers != 0) {
      std::printf("    offer:   layers 0x%02X%s, maximum buffer %u (unwrapped by the client)\n",
                  r.offeredLayers,
                  first_mention("offered layers")
                      ? " (the layers the server offers: 1 none, 2 integrity, 4 confidentiality)"
                      : "",
                  r.offeredMaxBuffer);
    }
  }
  if (!r.error.empty()) std::printf("  client:  %s\n", r.error.c_str());
  if (r.success && !krb5) {
    std::printf("  client:  the final token completed the initiator's context\n");
  }
  bool messagesOk = true;
  uint32_t finalStatus = r.steps.empty() ? 0 : r.steps.back().status;
  uint32_t layerBits = finalStatus & (KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY);
  if (r.success && layerBits != 0) messagesOk = exchange_messages(kovoID, layerBits, &initiator);
  print_session_attributes("  ", kovoID);
  print_session_traces("  ", kovoID);
  kovo_gss::initiator_release(&initiator);
  kovo_host::session_discard(kovoID);
  auto allocAfter = kovo_host::alloc_stats();
  print_host_blocks("  ", allocAfter.allocations - allocBefore.allocations,
                    allocAfter.live - allocBefore.live, allocAfter.badFrees - allocBefore.badFrees);
  bool success = r.success && messagesOk;
  if (success) {
    std::printf("  bind SUCCEEDED%s\n", bind.expectSuccess ? "" : " (not as expected)");
  } else if (!r.ran) {
    std::printf("  bind FAILED on the client's side before its end (see above)\n");
  } else {
    std::printf("  bind %s\n", bind.expectSuccess ? "FAILED (not as expected)" : "refused, as expected");
  }
  if (!r.ran) return 2;
  return success == bind.expectSuccess ? 0 : 1;
}

// Parses the options shared by both commands; returns false with a message.
bool parse_args(const char* command, bool krb5, std::span<char* const> args, GssBind* bind,
                std::string* realmDir) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--user") {
      if (!option_value(command, args, &i, &bind->options.user)) return false;
    } else if (a == "--realm") {
      if (!option_value(command, args, &i, realmDir)) return false;
    } else if (krb5 && a == "--layer") {
      std::string v;
      if (!option_value(command, args, &i, &v)) return false;
      if (v == "none") bind->options.layer = kovo_gss::kLayerNone;
      else if (v == "integrity") bind->options.layer = kovo_gss::kLayerIntegrity;
      else if (v == "confidentiality") bind->options.layer = kovo_gss::kLayerConfidentiality;
      else {
        std::fprintf(stderr,
                     "kovohost %s: --layer takes none, integrity or confidentiality, not '%s'\n",
                     command, v.c_str());
        return false;
      }
    } else if (krb5 && a == "--authzid") {
      if (!option_value(command, args, &i, &bind->options.authzid)) return false;
    } else {
      unknown_option(command, a.c_str());
      return false;
    }
  }
  return true;
}

// Runs one command-line bind in its realm, once the user is known to be one of the realm's.
int run_command(const char* command, const HostOptions& options, const GssBind& bind,
                const std::string& realmDir, const std::string& title) {
  kovo_gss::Realm realm;
  std::string error;
  if (!open_realm(realmDir, &realm, &error)) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    return 2;
  }
  if (!check_realm_user(command, realm, bind.options.user)) {
    stop_temporary_realm(&realm);
    return 2;
  }
  print_heading(title);
  int rc = run_gss_bind(options, realm, bind);
  stop_temporary_realm(&realm);
  return rc;
}

// `kovohost bind krb5 [--user NAME] [--layer ...] [--authzid u:NAME] [--realm DIR]`.
int cmd_bind_krb5(const HostOptions& options, std::span<char* const> args) {
  GssBind bind;
  bind.options.user = "jdoe";
  std::string realmDir;
  if (!parse_args("bind krb5", true, args, &bind, &realmDir)) return 2;
  std::string title = "Kerberos V5 bind of " + bind.options.user + ", layer " +
                      layer_name(bind.options.layer) +
                      (bind.options.authzid.empty() ? "" : ", authorization id \"" +
                                                               bind.options.authzid + "\"");
  return run_command("bind krb5", options, bind, realmDir, title);
}

// `kovohost bind spnego [--user NAME] [--realm DIR]`.
int cmd_bind_spnego(const HostOptions& options, std::span<char* const> args) {
  GssBind bind;
  bind.methodId = METHOD_SPNEGO;
  bind.options.user = "jdoe";
  std::string realmDir;
  if (!parse_args("bind spnego", false, args, &bind, &realmDir)) return 2;
  return run_command("bind spnego", options, bind, realmDir, "SPNEGO bind of " + bind.options.user);
}

// A part of `kovohost demo` in the demo's realm: the binds under their headings, counted,
// then the closing line; returns 0 when each ran as expected.
struct DemoBind {
  const char* title;
  GssBind bind;
};
int run_demo_binds(const HostOptions& options, DemoTally* tally, const char* words,
                   std::span<const DemoBind> binds, const char* shown) {
  kovo_gss::Realm realm;
  std::string error;
  if (!open_realm("", &realm, &error)) {
    std::fprintf(stderr, "kovohost: %s\n", error.c_str());
    for (size_t i = 0; i < binds.size(); ++i) tally->count(2);
    print_part_end(words, 2, shown);
    return 2;
  }
  int worst = 0;
  for (const DemoBind& b : binds) {
    print_heading(b.title);
    int rc = run_gss_bind(options, realm, b.bind);
    tally->count(rc);
    if (rc > worst) worst = rc;
  }
  stop_temporary_realm(&realm);
  print_part_end(words, worst, shown);
  return worst;
}

// The Kerberos V5 part of `kovohost demo`: binds with each layer, with an authorization id of
// the same and of another user, and of a user known by another name.
int demo_bind_krb5(const HostOptions& options, DemoTally* tally) {
  auto krb5 = [](const char* user, uint8_t layer, const char* authzid, bool expect) {
    GssBind b;
    b.options.user = user;
    b.options.layer = layer;
    b.options.authzid = authzid;
    b.expectSuccess = expect;
    return b;
  };
  const DemoBind binds[] = {
      {"Kerberos V5 bind of jdoe, confidentiality layer",
       krb5("jdoe", kovo_gss::kLayerConfidentiality, "", true)},
      {"Kerberos V5 bind of jdoe, integrity layer, authorization id \"u:jdoe\" (the same user)",
       krb5("jdoe", kovo_gss::kLayerIntegrity, "u:jdoe", true)},
      {"Kerberos V5 bind of jdoe, authorization id \"u:mmajor\" (another user: the bind is meant to be refused)",
       krb5("jdoe", kovo_gss::kLayerNone, "u:mmajor", false)},
      {"Kerberos V5 bind of john.doe (found through altSecurityIdentities), no layer",
       krb5("john.doe", kovo_gss::kLayerNone, "", true)},
  };
  return run_demo_binds(
      options, tally, "bind krb5", binds,
      "kerbsrv.so accepted jdoe's ticket from the realm's KDC, mapped him to his directory entry "
      "(and john.doe to the same entry through altSecurityIdentities), carried messages both "
      "ways through the confidentiality and the integrity layer, and refused an authorization "
      "id of another user");
}

// The SPNEGO part of `kovohost demo`: one bind, its layer taken from the context.
int demo_bind_spnego(const HostOptions& options, DemoTally* tally) {
  GssBind spnego;
  spnego.methodId = METHOD_SPNEGO;
  spnego.options.user = "mmajor";
  const DemoBind binds[] = {
      {"SPNEGO bind of mmajor (the layer follows the context's protection)", spnego}};
  return run_demo_binds(
      options, tally, "bind spnego", binds,
      "spnegosrv.so accepted mmajor's SPNEGO token, mapped her to her directory entry, "
      "completed the client's context with its final token and carried messages both ways "
      "through the layer the context protects");
}

}  // namespace

extern const KovoCommand kBindKrb5Command = {
    "bind krb5",
    "[--user NAME] [--layer none|integrity|confidentiality] [--authzid u:NAME] [--realm DIR]",
    "a Kerberos V5 bind through kerbsrv.so with a real MIT initiator, then messages through "
    "the security layer",
    cmd_bind_krb5, demo_bind_krb5};

extern const KovoCommand kBindSpnegoCommand = {
    "bind spnego", "[--user NAME] [--realm DIR]",
    "a SPNEGO bind through spnegosrv.so with a real MIT initiator", cmd_bind_spnego,
    demo_bind_spnego};
