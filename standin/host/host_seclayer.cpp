// Security layers: KOVO_RegisterSecLayerCB, KOVO_UnregisterSecLayerCB,
// SASLMech_SetSecurityLayerMethod, the session's layer handle, and the test API that sends a
// message through the registered wrap or unwrap callback as the host does after the switch.
#include <cstring>

#include "host/host_state.h"

using namespace kovo_host;
using namespace kovo_host::detail;

namespace {

// Adds a handle of (session, method id) to the session; returns it. Caller holds the mutex.
KovoSecLayerHandle* add_handle(Session& session, uint32_t kovoID, uint32_t methodId) {
  session.handles.push_back(
      std::make_unique<KovoSecLayerHandle>(KovoSecLayerHandle{kSecLayerMagic, kovoID, methodId}));
  return session.handles.back().get();
}

// Sends one message through the session's wrap (wrap true) or unwrap callback; copies the
// host block it returns into out and frees it. Returns the callback's result or -1643.
int32_t through_layer(uint32_t kovoID, bool wrap, uint32_t flags, std::span<const uint8_t> in,
                      Bytes* out, uint32_t* outFlags) {
  SecLayerCB cb = nullptr;
  KovoSecLayerHandle* handle = nullptr;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Session* session = find_session(s, kovoID);
    if (session == nullptr || !session->hasLayer) return KOVO_ERR_BAD_ARGUMENT;
    auto reg = s.secLayers.find(session->layerMethod);
    if (reg == s.secLayers.end()) return KOVO_ERR_BAD_ARGUMENT;
    // The host uses a method's callbacks only for the layers they were registered for.
    constexpr uint32_t layers = KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY;
    if ((flags & layers & ~reg->second.flags) != 0) return KOVO_ERR_BAD_ARGUMENT;
    cb = wrap ? reg->second.wrap : reg->second.unwrap;
    handle = session->layerHandle;
  }
  uint32_t oflags = 0;
  uint32_t olen = 0;
  void* optr = nullptr;
  int32_t rc = cb(handle, flags, static_cast<uint32_t>(in.size()), in.data(), &oflags, &olen, &optr);
  if (out != nullptr) out->clear();
  if (rc == 0 && optr != nullptr && out != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(optr);
    out->assign(bytes, bytes + olen);
  }
  if (optr != nullptr) MAF_Free(optr);  // the host owns what the callback handed over
  if (outFlags != nullptr) *outFlags = oflags;
  return rc;
}

}  // namespace

// Registers the wrap and unwrap callbacks of a method id for the given layer flags; returns 0,
// or -1643 for a null callback or flags with neither integrity nor confidentiality.
extern "C" int32_t KOVO_RegisterSecLayerCB(uint32_t methodId, uint32_t flags, SecLayerCB wrap,
                                           SecLayerCB unwrap) {
  if (int32_t rc = enter(Op::RegisterSecLayerCB); rc != 0) return rc;
  constexpr uint32_t layers = KOVO_TRANS_STATUS_INTEGRITY | KOVO_TRANS_STATUS_PRIVACY;
  if (wrap == nullptr || unwrap == nullptr || (flags & layers) == 0) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.secLayers[methodId] = SecLayerRegistration{flags, wrap, unwrap};
  return 0;
}

// Removes the security-layer callbacks of a method id; returns 0 or -1643 when none.
extern "C" int32_t KOVO_UnregisterSecLayerCB(uint32_t methodId) {
  if (int32_t rc = enter(Op::UnregisterSecLayerCB); rc != 0) return rc;
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.secLayers.erase(methodId) == 1 ? 0 : KOVO_ERR_BAD_ARGUMENT;
}

// Switches the session's security layer to the callbacks of methodId; returns 0, or -1643
// for an unknown session or a method id without registered callbacks.
extern "C" int32_t SASLMech_SetSecurityLayerMethod(uint32_t kovoID, uint32_t methodId) {
  if (int32_t rc = enter(Op::SetSecurityLayerMethod); rc != 0) return rc;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr || s.secLayers.find(methodId) == s.secLayers.end()) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  if (session->layerHandle == nullptr || session->layerHandle->methodId != methodId) {
    session->layerHandle = add_handle(*session, kovoID, methodId);
  }
  session->hasLayer = true;
  session->layerMethod = methodId;
  return 0;
}

namespace kovo_host {

// Returns the security-layer registration of a method id.
std::optional<SecLayerRegistration> sec_layer_registration(uint32_t methodId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.secLayers.find(methodId);
  if (it == s.secLayers.end()) return std::nullopt;
  return it->second;
}

// Returns the method id chosen for the session's layer.
std::optional<uint32_t> sec_layer_method(uint32_t kovoID) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr || !session->hasLayer) return std::nullopt;
  return session->layerMethod;
}

// Returns the session's layer handle.
SecLayerHandle sec_layer_handle(uint32_t kovoID) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  return session == nullptr || !session->hasLayer ? nullptr : session->layerHandle;
}

// Makes an extra handle of (session, method id).
SecLayerHandle make_sec_layer_handle(uint32_t kovoID, uint32_t methodId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  return session == nullptr ? nullptr : add_handle(*session, kovoID, methodId);
}

// Wraps one message through the session's layer.
int32_t sec_layer_wrap(uint32_t kovoID, uint32_t flags, std::span<const uint8_t> in, Bytes* out,
                       uint32_t* outFlags) {
  return through_layer(kovoID, true, flags, in, out, outFlags);
}

// Unwraps one message through the session's layer.
int32_t sec_layer_unwrap(uint32_t kovoID, uint32_t flags, std::span<const uint8_t> in, Bytes* out,
                         uint32_t* outFlags) {
  return through_layer(kovoID, false, flags, in, out, outFlags);
}

}  // namespace kovo_host
