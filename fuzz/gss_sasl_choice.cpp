// Fuzzes the security-layer choice of a Kerberos bind. A pool of sessions waits for the choice
// (the context accepted, the offer read by a real initiator); each input goes to one of them
// twice: as it stands (a token that must not unwrap), then as the plaintext the initiator
// wraps. A choice that is short or asks for a layer the context cannot give leaves the session
// waiting, so it serves the next input; a choice that is taken maps the user and moves the
// session on to the final step, which is then run (with the layer settled, a message goes
// through the layer both ways), or ends the login when the user or authorization id is
// refused; then the session is discarded, and the pool is made again once it is empty. Every
// result must be the one the choice calls for, and no host block or directory context may be
// left behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gss/gss_sasl.h"
#include "gss_sasl_support.h"
#include "host/kovo_host.h"

namespace {

using gss_fuzz::Bytes;
using gss_fuzz::fail;

// Inputs beyond this size add nothing to the choice.
constexpr size_t kMaxInput = 4096;
// Longest message sent through a layer the choice settled.
constexpr size_t kMaxMessage = 64;

// Sessions made at once when none is left: making them costs more than the inputs they serve.
constexpr size_t kPoolSize = 32;

// Sessions waiting for the choice; the last serves the next input and is dropped once a
// choice has moved it on.
std::vector<gss_fuzz::Peer> g_pool;

// Releases the sessions still waiting when the process ends (exit handler).
void releasePool() {
  for (gss_fuzz::Peer& p : g_pool) gss_fuzz::peerRelease(&p);
  g_pool.clear();
}

// Sends a message through the session's layer both ways (the wrap callback to the initiator,
// the initiator to the unwrap callback) and checks what arrives; flags is the layer (0x20 or
// 0x40) and maxBuffer the record's limit.
void throughLayer(gss_fuzz::Peer* peer, uint32_t flags, uint32_t maxBuffer, const uint8_t* data,
                  size_t size) {
  const uint32_t id = peer->kovoID;
  const bool conf = (flags & KOVO_TRANS_STATUS_PRIVACY) != 0;
  const Bytes message(data, data + (size < kMaxMessage ? size : kMaxMessage));
  Bytes wrapped;
  uint32_t outFlags = 0;
  const int32_t rc = kovo_host::sec_layer_wrap(id, flags, message, &wrapped, &outFlags);
  if (maxBuffer != 0 && message.size() > maxBuffer) {
    if (rc != GSS_ERR_MESSAGE_TOO_LONG) {
      fail(id, "wrap of %zu bytes over a maximum of %u: %d", message.size(), maxBuffer, rc);
    }
  } else {
    Bytes plain;
    bool sealed = false;
    std::string error;
    if (rc != 0 || outFlags != flags) fail(id, "wrap: %d, flags 0x%x", rc, outFlags);
    if (!kovo_gss::initiator_unwrap(&peer->initiator, wrapped, &plain, &sealed, &error) ||
        plain != message || sealed != conf) {
      fail(id, "the initiator does not read the wrapped message: %s", error.c_str());
    }
  }
  const Bytes token = gss_fuzz::initiatorWrapToken(peer, message.data(), message.size(), conf);
  Bytes plain;
  const int32_t back = kovo_host::sec_layer_unwrap(
      id, flags, gss_fuzz::frame(token.data(), token.size()), &plain, &outFlags);
  const uint32_t expectFlags = KOVO_TRANS_STATUS_INTEGRITY | (conf ? KOVO_TRANS_STATUS_PRIVACY : 0);
  if (back != 0 || plain != message || outFlags != expectFlags) {
    fail(id, "unwrap of the initiator's message: %d, flags 0x%x", back, outFlags);
  }
}

// Runs the final step after a choice the mechanism took. A mapped user has the session
// waiting for the verdict (state 4): a zero one succeeds with the layer chosen. A refused user
// or authorization id has ended the login (state 5, the context given up): even a zero verdict
// is refused.
void finalStep(gss_fuzz::Peer* peer, int32_t choiceResult, const uint8_t* data, size_t size) {
  const uint32_t id = peer->kovoID;
  GssLsmContext* context = gss_fuzz::record(id, METHOD_KERBEROS);
  const uint8_t zero[4] = {};
  const gss_fuzz::StepResult last = gss_fuzz::step(id, METHOD_KERBEROS, zero, sizeof zero);
  if (choiceResult != 0) {
    if (last.rc != KOVO_ERR_BAD_ARGUMENT || last.status != KOVO_TRANS_STATUS_FAILED ||
        context->state != SASL_STATE_LOGIN_COMPLETE || kovo_host::sec_layer_method(id)) {
      fail(id, "verdict after a refused login: rc %d status 0x%x state %d", last.rc,
           last.status, context->state);
    }
    return;
  }
  uint32_t layer = 0;
  if ((context->retFlags & GSS_CONTEXT_FLAG_INTEGRITY) != 0) layer |= KOVO_TRANS_STATUS_INTEGRITY;
  if ((context->retFlags & GSS_CONTEXT_FLAG_CONFIDENTIALITY) != 0) {
    layer |= KOVO_TRANS_STATUS_PRIVACY;
  }
  if (last.rc != 0 || last.status != (KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS | layer) ||
      !last.out.empty() || context->state != SASL_STATE_LOGIN_COMPLETE) {
    fail(id, "final step: rc %d status 0x%x (layer 0x%x) state %d, %zu output bytes", last.rc,
         last.status, layer, context->state, last.out.size());
  }
  if (layer == 0) {
    if (kovo_host::sec_layer_method(id)) fail(id, "a layer was set up without one chosen");
    return;
  }
  if (kovo_host::sec_layer_method(id) != METHOD_KERBEROS) fail(id, "no layer was set up");
  const uint32_t flags = (layer & KOVO_TRANS_STATUS_PRIVACY) != 0 ? KOVO_TRANS_STATUS_PRIVACY
                                                                  : KOVO_TRANS_STATUS_INTEGRITY;
  throughLayer(peer, flags, context->maxBuffer, data, size);
}

// Checks the session after a choice the mechanism took: the layer flags, the maximum buffer,
// its attribute and the authorization id as the choice gave them.
void checkTaken(uint32_t id, const GssLsmContext* context, const uint8_t* data, size_t size,
                uint32_t wanted) {
  const uint32_t clientMax = (static_cast<uint32_t>(data[1]) << 16) |
                             (static_cast<uint32_t>(data[2]) << 8) | data[3];
  if ((context->retFlags & (GSS_CONTEXT_FLAG_CONFIDENTIALITY | GSS_CONTEXT_FLAG_INTEGRITY)) !=
      wanted) {
    fail(id, "context flags 0x%x after a choice of 0x%x", context->retFlags, data[0]);
  }
  if (wanted == 0 ? context->maxBuffer != clientMax : context->maxBuffer > clientMax) {
    fail(id, "maximum buffer %u after the client's %u", context->maxBuffer, clientMax);
  }
  const auto stored = kovo_host::method_attribute(id, 0, GSS_ATTR_BUFFER_SIZE);
  uint32_t storedMax = 0;
  if (stored && stored->size() == 4) std::memcpy(&storedMax, stored->data(), 4);
  if (!stored || stored->size() != 4 || storedMax != context->maxBuffer) {
    fail(id, "the stored buffer size is not the record's %u", context->maxBuffer);
  }
  if (size == 4) {
    if (context->authzid != nullptr) fail(id, "an authorization id without one chosen");
  } else if (context->authzid == nullptr ||
             std::memcmp(context->authzid, data + 4, size - 4) != 0 ||
             context->authzid[size - 4] != '\0') {
    fail(id, "the authorization id is not the choice's %zu bytes", size - 4);
  }
}

}  // namespace

// Sets up once for the process: the realm, then the exit handler of the pool.
static void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  gss_fuzz::setUp();
  std::atexit(releasePool);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size > kMaxInput) return 0;
  if (g_pool.empty()) {
    // No session is left: the host's records of the discarded ones can go.
    kovo_host::reset();
    g_pool.resize(kPoolSize);
    for (gss_fuzz::Peer& p : g_pool) gss_fuzz::peerToChoice(&p);
  }
  gss_fuzz::Peer& peer = g_pool.back();
  const uint32_t id = peer.kovoID;
  const uint64_t live = gss_fuzz::liveBlocks();
  GssLsmContext* context = gss_fuzz::record(id, METHOD_KERBEROS);

  // The bytes as they stand are no token of this context. They go in as they are: the step
  // must not write into its input (libFuzzer stops on a target that changes its const input).
  const gss_fuzz::StepResult raw = gss_fuzz::step(id, METHOD_KERBEROS, data, size);
  if (raw.rc == 0 || raw.status != KOVO_TRANS_STATUS_FAILED ||
      context->state != SASL_STATE_SSFREQ) {
    fail(id, "a choice that is no token: rc %d status 0x%x state %d", raw.rc, raw.status,
         context->state);
  }
  if (gss_fuzz::liveBlocks() != live) fail(id, "a refused choice left host blocks");

  // The bytes as the choice's plaintext.
  // MIT Kerberos 1.20 loses a byte on every unwrap of an empty message that was wrapped
  // without confidentiality (even when the caller releases the output): the empty choice is
  // sealed, which a client may do as well.
  const uint32_t flagsBefore = context->retFlags;
  const Bytes token = gss_fuzz::initiatorWrapToken(&peer, data, size, size == 0);
  const gss_fuzz::StepResult chosen = gss_fuzz::step(id, METHOD_KERBEROS, token.data(),
                                                     token.size(), true);
  uint32_t wanted = 0;
  if (size >= 1 && (data[0] & GSS_OFFER_LAYER_CONFIDENTIALITY) != 0) {
    wanted |= GSS_CONTEXT_FLAG_CONFIDENTIALITY;
  }
  if (size >= 1 && (data[0] & GSS_OFFER_LAYER_INTEGRITY) != 0) wanted |= GSS_CONTEXT_FLAG_INTEGRITY;
  const bool layerGiven = wanted == 0 ? size >= 1 && (data[0] & GSS_OFFER_LAYER_NONE) != 0
                                      : (flagsBefore & wanted) == wanted;
  int32_t expected = 0;
  if (size < GSS_OFFER_MESSAGE_SIZE) {
    expected = -1632;
  } else if (std::memchr(data + GSS_OFFER_MESSAGE_SIZE, 0, size - GSS_OFFER_MESSAGE_SIZE) !=
             nullptr) {
    expected = -1643;  // an authorization id with a NUL in it
  } else if (!layerGiven) {
    expected = -1636;
  }
  if (expected != 0) {
    if (chosen.rc != expected || chosen.status != KOVO_TRANS_STATUS_FAILED ||
        context->state != SASL_STATE_SSFREQ) {
      fail(id, "choice of %zu bytes: rc %d (want %d) status 0x%x state %d", size, chosen.rc,
           expected, chosen.status, context->state);
    }
    gss_fuzz::endInput(live);
    return 0;
  }
  const bool taken = chosen.rc == 0
                         ? chosen.status == (KOVO_TRANS_STATUS_SUCCESS |
                                             KOVO_TRANS_STATUS_AUTHENTICATED) &&
                               context->state == SASL_STATE_AUTHENTICATED
                         : chosen.status == KOVO_TRANS_STATUS_FAILED &&
                               context->state == SASL_STATE_LOGIN_COMPLETE &&
                               context->gssContext == GSS_C_NO_CONTEXT &&
                               context->savedToken == nullptr;
  if (!taken) {
    fail(id, "choice taken: rc %d status 0x%x state %d", chosen.rc, chosen.status,
         context->state);
  }
  // Without an authorization id the realm's user maps to its directory object.
  if (size == GSS_OFFER_MESSAGE_SIZE && chosen.rc != 0) {
    fail(id, "a choice without an authorization id was refused: %d", chosen.rc);
  }
  checkTaken(id, context, data, size, wanted);
  finalStep(&peer, chosen.rc, data, size);
  const uint64_t held = peer.blocks;
  gss_fuzz::peerRelease(&peer);
  g_pool.pop_back();
  gss_fuzz::endInput(live - held);
  return 0;
}
