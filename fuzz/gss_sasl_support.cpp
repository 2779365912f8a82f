// Shared part of the GSSAPI mechanism's fuzz targets (see gss_sasl_support.h).
#include "gss_sasl_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "directory/kovo_directory.h"
#include "gss/gss_sasl.h"
#include "gss/gss_setup.h"
#include "host/kovo_host.h"

namespace gss_fuzz {

namespace {

constexpr const char kScript[] = KOVO_KDC_SCRIPT;
constexpr const char kUser[] = "jdoe";
// What the initiator asks for: every protection, mutual authentication.
constexpr OM_uint32 kInitiatorFlags = GSS_C_SEQUENCE_FLAG | GSS_C_REPLAY_FLAG |
                                      GSS_C_INTEG_FLAG | GSS_C_CONF_FLAG | GSS_C_MUTUAL_FLAG;

kovo_gss::Realm g_realm;
bool g_ready = false;

// The Kerberos module's SASL entry as the host calls it; returns the step's result.
int32_t kerberosEntry(uint32_t kovoID, const char* authzid, uint32_t inLength, const void* in,
                      uint32_t* outLength, void** out, uint32_t* status) {
  return GSS_AcceptSecContext(kovoID, METHOD_KERBEROS, authzid, inLength, in, outLength, out,
                              status);
}

// The SPNEGO module's SASL entry as the host calls it; returns the step's result.
int32_t spnegoEntry(uint32_t kovoID, const char* authzid, uint32_t inLength, const void* in,
                    uint32_t* outLength, void** out, uint32_t* status) {
  return GSS_AcceptSecContext(kovoID, METHOD_SPNEGO, authzid, inLength, in, outLength, out,
                              status);
}

// Returns the server side of a bind of the method id, driven in-process.
kovo_gss::ServerModule serverModule(uint32_t methodId) {
  const bool krb5 = methodId == METHOD_KERBEROS;
  return kovo_gss::ServerModule{nullptr, krb5 ? kerberosEntry : spnegoEntry, methodId,
                                krb5 ? "SASL_GSSKerberos" : "SASL_GSSNegotiate"};
}

// Stops the realm this process started and removes its folder (exit handler).
void stopRealm() {
  if (g_realm.dir.empty()) return;
  kovo_gss::stop_realm(kScript, &g_realm);
  std::error_code ignored;
  std::filesystem::remove_all(g_realm.dir, ignored);
}

// Forks a watcher that waits until this process has ended (the pipe's write end, held only
// here, closes) and then stops the realm when its folder is still there: a crash report or an
// interrupt ends a fuzzer without running exit handlers.
void watchRealm(const std::string& dir) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    char c = 0;
    for (;;) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    execl("/bin/sh", "sh", "-c", "[ -d \"$1\" ] || exit 0; \"$0\" stop \"$1\"; rm -rf \"$1\"",
          kScript, dir.c_str(), static_cast<char*>(nullptr));
    _exit(0);
  }
  close(fds[0]);
  // The write end stays open (and unused) for the life of the process.
}

// Runs the initiator's first step and the accept steps until the server has accepted the
// context; aborts when the bind breaks.
void acceptContext(Peer* peer) {
  std::string error;
  if (!kovo_gss::initiator_start(&peer->initiator, g_realm, kUser, "",
                                 peer->methodId == METHOD_KERBEROS ? &kovo_gss::kMechKrb5
                                                                   : &kovo_gss::kMechSpnego,
                                 kInitiatorFlags, &error)) {
    fail(peer->kovoID, "initiator: %s", error.c_str());
  }
  Bytes token;
  if (GSS_ERROR(kovo_gss::initiator_step(&peer->initiator, Bytes(), &token, &error))) {
    fail(peer->kovoID, "initiator: %s", error.c_str());
  }
  const StepResult s = step(peer->kovoID, peer->methodId, token.data(), token.size());
  if (s.rc != 0 || s.status != 0) {
    fail(peer->kovoID, "accept step: rc %d status 0x%x", s.rc, s.status);
  }
  if (GSS_ERROR(kovo_gss::initiator_step(&peer->initiator, s.out, &token, &error)) ||
      !peer->initiator.complete) {
    fail(peer->kovoID, "initiator on the accept token: %s", error.c_str());
  }
}

}  // namespace

void setUp() {
  if (g_ready) return;
  g_ready = true;
  char pattern[] = "/tmp/kovo-fuzz-gss-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr, "gss fuzz: no temporary folder: %s\n", std::strerror(errno));
    std::exit(1);
  }
  g_realm.dir = pattern;
  std::atexit(stopRealm);
  std::string error;
  const bool started = kovo_gss::start_realm(kScript, pattern, &g_realm, &error);
  watchRealm(pattern);
  if (!started) {
    std::fprintf(stderr, "gss fuzz: %s\n", error.c_str());
    std::exit(1);
  }
  if (gssModuleLoad(METHOD_KERBEROS) != 0 ||
      KOVO_RegisterMethodAttrFreeCB(METHOD_SPNEGO, gssMethodAttrFree) != 0 ||
      KOVO_RegisterSecLayerCB(METHOD_SPNEGO, KOVO_TRANS_STATUS_INTEGRITY |
                                                 KOVO_TRANS_STATUS_PRIVACY,
                              GSS_SecLayerWrap, GSS_SecLayerUnwrap) != 0) {
    std::fprintf(stderr, "gss fuzz: the mechanism cannot be set up\n");
    std::exit(1);
  }
}

void fail(uint32_t kovoID, const char* format, ...) {
  std::fprintf(stderr, "gss fuzz: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  kovo_host::print_traces(stderr, kovoID, "  ");
  std::abort();
}

bool isClearCode(int32_t rc) {
  switch (rc) {
    case 0:
    case -1632:  // defective token, short security-layer message
    case -1633:  // message longer than the layer's maximum
    case -1635:  // allocation failure
    case -1636:  // a layer the context cannot give
    case -1637:  // malformed frame length
    case -1643:  // bad argument or state
    case -1644:  // expired credential or context
    case -1647:  // general failure
    case -1648:  // bad name
    case -1654:  // session not authenticated
    case -1655:  // no context
    case -1658:  // no credential
    case -1659:  // unauthorized
    case -1689:  // no context record can be made
    case -1693:  // mechanism not supported
      return true;
    default:
      return false;
  }
}

StepResult step(uint32_t kovoID, uint32_t methodId, const uint8_t* in, size_t size,
                bool mapsUser) {
  StepResult r;
  uint32_t outLength = 0;
  void* out = nullptr;
  r.rc = GSS_AcceptSecContext(kovoID, methodId, nullptr, static_cast<uint32_t>(size),
                              size == 0 ? nullptr : in, &outLength, &out, &r.status);
  constexpr uint32_t kAuthenticated = KOVO_TRANS_STATUS_SUCCESS | KOVO_TRANS_STATUS_AUTHENTICATED;
  constexpr uint32_t kLayers = KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY;
  const bool final = (r.status & ~kLayers) == (KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS);
  // The user mapping reports the codes of its directory lookups (-6xx) as they come.
  if (!isClearCode(r.rc) && !(mapsUser && r.rc <= -600 && r.rc > -700)) {
    fail(kovoID, "step result %d (status 0x%x) is no host code", r.rc, r.status);
  }
  if (out == nullptr) {
    if (outLength != 0) fail(kovoID, "step: output length %u without output", outLength);
  } else {
    if (!kovo_host::is_live_block(out)) fail(kovoID, "step: output is no live host block");
    const auto* p = static_cast<const uint8_t*>(out);
    r.out.assign(p, p + outLength);
    MAF_Free(out);
    // Only a refused accept step hands out a token (the library's error token) with a failure.
    GssLsmContext* context = nullptr;
    if (r.rc != 0 && (getGssContext(kovoID, methodId, &context) != 0 ||
                      context->state != SASL_STATE_AUTHNEG)) {
      fail(kovoID, "step: output with result %d", r.rc);
    }
  }
  if (r.rc == 0) {
    if (r.status != KOVO_TRANS_STATUS_CONT && r.status != kAuthenticated && !final) {
      fail(kovoID, "step: status 0x%x with result 0", r.status);
    }
    if (r.status == kAuthenticated && outLength != sizeof(LoginMethodList)) {
      fail(kovoID, "step: authenticated with an output of %u bytes", outLength);
    }
  } else if (r.status != KOVO_TRANS_STATUS_FAILED && r.status != kAuthenticated && !final &&
             r.status != (KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED)) {
    fail(kovoID, "step: status 0x%x with result %d", r.status, r.rc);
  }
  return r;
}

GssLsmContext* record(uint32_t kovoID, uint32_t methodId) {
  GssLsmContext* context = nullptr;
  if (getGssContext(kovoID, methodId, &context) != 0 || context == nullptr) {
    fail(kovoID, "the session has no record");
  }
  return context;
}

void peerToChoice(Peer* peer) {
  const uint64_t live = liveBlocks();
  peer->methodId = METHOD_KERBEROS;
  peer->kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(peer->kovoID, METHOD_KERBEROS);
  acceptContext(peer);
  const StepResult offer = step(peer->kovoID, METHOD_KERBEROS, nullptr, 0);
  if (offer.rc != 0 || offer.status != 0) {
    fail(peer->kovoID, "offer step: rc %d status 0x%x", offer.rc, offer.status);
  }
  // The offer is a bare GSS token.
  Bytes plain;
  std::string error;
  if (!kovo_gss::initiator_unwrap(&peer->initiator, frame(offer.out.data(), offer.out.size()),
                                  &plain, nullptr, &error) ||
      plain.size() != GSS_OFFER_MESSAGE_SIZE) {
    fail(peer->kovoID, "offer: %s (%zu bytes)", error.c_str(), plain.size());
  }
  if (record(peer->kovoID, METHOD_KERBEROS)->state != SASL_STATE_SSFREQ) {
    fail(peer->kovoID, "after the offer the session is not waiting for the choice");
  }
  peer->blocks = liveBlocks() - live;
}

void peerBound(Peer* peer, uint32_t methodId, uint8_t layer) {
  const uint64_t live = liveBlocks();
  peer->methodId = methodId;
  peer->kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(peer->kovoID, methodId);
  kovo_gss::BindOptions options;
  options.user = kUser;
  options.layer = layer;
  const kovo_gss::BindResult r =
      kovo_gss::run_bind(serverModule(methodId), g_realm, peer->kovoID, options, &peer->initiator);
  if (!r.ran || !r.success || !kovo_host::sec_layer_method(peer->kovoID)) {
    fail(peer->kovoID, "bind of method 0x%x: %s", methodId, r.error.c_str());
  }
  peer->blocks = liveBlocks() - live;
}

void peerRelease(Peer* peer) {
  if (peer->kovoID != 0) kovo_host::session_discard(peer->kovoID);
  kovo_gss::initiator_release(&peer->initiator);
  *peer = Peer{};
}

Bytes initiatorWrapToken(Peer* peer, const uint8_t* data, size_t size, bool confidential) {
  Bytes framed;
  std::string error;
  if (!kovo_gss::initiator_wrap(&peer->initiator, confidential, Bytes(data, data + size),
                                &framed, &error)) {
    fail(peer->kovoID, "initiator: %s", error.c_str());
  }
  return Bytes(framed.begin() + GSS_FRAME_HEADER_SIZE, framed.end());
}

Bytes frame(const uint8_t* token, size_t size) {
  const auto n = static_cast<uint32_t>(size);
  Bytes out(GSS_FRAME_HEADER_SIZE + size);
  out[0] = static_cast<uint8_t>(n >> 24);
  out[1] = static_cast<uint8_t>(n >> 16);
  out[2] = static_cast<uint8_t>(n >> 8);
  out[3] = static_cast<uint8_t>(n);
  if (size != 0) std::memcpy(out.data() + GSS_FRAME_HEADER_SIZE, token, size);
  return out;
}

uint64_t liveBlocks() { return kovo_host::alloc_stats().live; }

void endInput(uint64_t expected) {
  const kovo_host::AllocStats stats = kovo_host::alloc_stats();
  if (stats.live != expected) {
    fail(0, "%lld host blocks left by the input",
         static_cast<long long>(stats.live) - static_cast<long long>(expected));
  }
  if (stats.badFrees != 0) fail(0, "a host block was freed twice or was not the host's");
  if (kovo_directory_open_contexts() != 0) fail(0, "a directory context was left open");
  kovo_host::clear_traces();
  kovo_directory_clear_calls();
  kovo_directory_clear_traces();
}

}  // namespace gss_fuzz
