// Fuzzes the unwrap callback of the security layer. Two sessions are bound once, with a real
// initiator, and serve every input: a Kerberos session with the confidentiality layer and a
// SPNEGO session with the layer of its context's flags. Each input goes to the unwrap callback
// of both as a frame as it stands and inside a frame whose length is right (neither may be
// delivered: the bytes are no token of the context); then as a message the initiator wraps,
// framed with the input as trailing bytes half the time (it must arrive as it was, from the
// frame's length alone); and as a message the wrap callback wraps for the initiator. Refused
// frames leave a session as it was, and the initiator's messages keep its sequence in order,
// so the sessions never need to be bound again; no host block may be left behind.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gss/gss_sasl.h"
#include "gss_sasl_support.h"
#include "host/kovo_host.h"

namespace {

using gss_fuzz::Bytes;
using gss_fuzz::fail;

// Inputs beyond this size add nothing to the frame parsing.
constexpr size_t kMaxInput = 16384;

// The bound sessions: Kerberos with the confidentiality layer, SPNEGO.
gss_fuzz::Peer g_kerberos;
gss_fuzz::Peer g_spnego;

// Runs the unwrap callback of a session on a frame; checks the shape of what came back and
// returns the result with the plaintext and output flags.
int32_t unwrap(uint32_t id, std::span<const uint8_t> frame, Bytes* plain, uint32_t* outFlags) {
  plain->clear();
  *outFlags = 0;
  const int32_t rc = kovo_host::sec_layer_unwrap(id, KOVO_TRANS_STATUS_PRIVACY, frame, plain,
                                                 outFlags);
  if (!gss_fuzz::isClearCode(rc)) fail(id, "unwrap result %d is no host code", rc);
  if (rc != 0 && (!plain->empty() || *outFlags != 0)) {
    fail(id, "unwrap refused with %d but handed out %zu bytes, flags 0x%x", rc, plain->size(),
         *outFlags);
  }
  return rc;
}

// Returns the length a frame states, or -1 when it has no room for one.
int64_t statedLength(const uint8_t* data, size_t size) {
  if (size < GSS_FRAME_HEADER_SIZE) return -1;
  return (static_cast<int64_t>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
}

// Sends the input through one session's layer in every form.
void exercise(gss_fuzz::Peer* peer, const uint8_t* data, size_t size) {
  const uint32_t id = peer->kovoID;
  const GssLsmContext* context = gss_fuzz::record(id, peer->methodId);
  Bytes plain;
  uint32_t outFlags = 0;

  // The bytes as a frame: a short one or one whose length overruns is malformed, any other
  // carries no token of this context. They go in as they are: the callback must not write
  // into its input (libFuzzer stops on a target that changes its const input).
  const int32_t raw = unwrap(id, std::span<const uint8_t>(data, size), &plain, &outFlags);
  const int64_t n = statedLength(data, size);
  if (n < 0 || n > static_cast<int64_t>(size - GSS_FRAME_HEADER_SIZE)) {
    if (raw != KOVO_ERR_BAD_LENGTH) fail(id, "malformed frame of %zu bytes: %d", size, raw);
  } else if (raw == 0 || raw == KOVO_ERR_BAD_LENGTH) {
    fail(id, "frame of %zu bytes stating %lld: %d", size, static_cast<long long>(n), raw);
  }

  // The bytes as the token of a well-formed frame.
  const int32_t framed = unwrap(id, gss_fuzz::frame(data, size), &plain, &outFlags);
  if (framed == 0 || framed == KOVO_ERR_BAD_LENGTH) {
    fail(id, "a well-formed frame of a %zu-byte forged token: %d", size, framed);
  }

  // The bytes as a message of the initiator.
  const bool conf = (size & 1) == 0;
  const bool trailing = (size & 2) != 0;
  const Bytes token = gss_fuzz::initiatorWrapToken(peer, data, size, conf);
  Bytes message = gss_fuzz::frame(token.data(), token.size());
  if (trailing) message.insert(message.end(), data, data + size);
  const int32_t genuine = unwrap(id, message, &plain, &outFlags);
  // An empty message brings no plaintext back, and with it no layer flags.
  const uint32_t expectFlags = KOVO_TRANS_STATUS_INTEGRITY | (conf ? KOVO_TRANS_STATUS_PRIVACY : 0);
  if (genuine != 0 || plain != Bytes(data, data + size) ||
      (outFlags != expectFlags && !(size == 0 && outFlags == 0))) {
    fail(id, "the initiator's message of %zu bytes%s: %d, flags 0x%x", size,
         trailing ? " with trailing bytes" : "", genuine, outFlags);
  }

  // The bytes as a message to the initiator.
  const uint32_t flags = conf ? KOVO_TRANS_STATUS_PRIVACY : KOVO_TRANS_STATUS_INTEGRITY;
  Bytes wrapped;
  const int32_t out = kovo_host::sec_layer_wrap(id, flags, std::span<const uint8_t>(data, size),
                                                &wrapped, &outFlags);
  bool sealed = false;
  std::string error;
  if (out != 0 || outFlags != flags ||
      !kovo_gss::initiator_unwrap(&peer->initiator, wrapped, &plain, &sealed, &error) ||
      plain != Bytes(data, data + size) || sealed != conf) {
    fail(id, "a message of %zu bytes to the initiator: %d, flags 0x%x %s", size, out, outFlags,
         error.c_str());
  }
  if (context->state != SASL_STATE_LOGIN_COMPLETE) fail(id, "the session left its final state");
}

// Releases the bound sessions when the process ends (exit handler).
void releaseSessions() {
  gss_fuzz::peerRelease(&g_kerberos);
  gss_fuzz::peerRelease(&g_spnego);
}

// Sets up once for the process: the realm, the bound sessions and their exit handler.
void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  gss_fuzz::setUp();
  gss_fuzz::peerBound(&g_kerberos, METHOD_KERBEROS, kovo_gss::kLayerConfidentiality);
  gss_fuzz::peerBound(&g_spnego, METHOD_SPNEGO, 0);
  std::atexit(releaseSessions);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size > kMaxInput) return 0;
  const uint64_t live = gss_fuzz::liveBlocks();
  static const uint8_t kNothing = 0;
  if (data == nullptr) data = &kNothing;
  exercise(&g_kerberos, data, size);
  exercise(&g_spnego, data, size);
  gss_fuzz::endInput(live);
  return 0;
}
