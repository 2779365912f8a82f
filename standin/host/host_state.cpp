// The stand-in host's state, its injected failures and call counts, and the release of
// discarded method attributes through the free callbacks.
#include "host/host_state.h"

#include <algorithm>

namespace kovo_host::detail {

// Returns the process-wide host state.
State& state() {
  // Never destroyed: modules still loaded at exit call the host from their unload hooks, which
  // run after the process's static destructors.
  static State* s = new State;
  return *s;
}

// Counts the call and takes a matching injected failure; returns its code or 0.
int32_t enter(Op op, uint32_t attribute) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls[static_cast<int>(op)];
  for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
    if (it->op == op && (it->attribute == ANY_ATTRIBUTE || it->attribute == attribute)) {
      int32_t code = it->code;
      s.faults.erase(it);
      return code;
    }
  }
  return 0;
}

// Returns the session with this id, or null.
Session* find_session(State& s, uint32_t kovoID) {
  auto it = s.sessions.find(kovoID);
  return it == s.sessions.end() ? nullptr : &it->second;
}

// Returns the handle when some live session holds it, or null.
KovoSecLayerHandle* find_handle(State& s, SecLayerHandle handle) {
  if (handle == nullptr) return nullptr;
  for (auto& [id, session] : s.sessions) {
    for (auto& h : session.handles) {
      if (h.get() == handle && h->magic == kSecLayerMagic) return h.get();
    }
  }
  return nullptr;
}

// Returns the free callback serving methodId in this session and the method id that owns it.
std::pair<MethodAttrFreeCB, uint32_t> callback_for(State& s, const Session& session,
                                                   uint32_t methodId) {
  auto own = s.freeCallbacks.find(methodId);
  if (own != s.freeCallbacks.end()) return {own->second, methodId};
  auto mech = s.freeCallbacks.find(session.mechanism);
  if (session.mechanism != 0 && mech != s.freeCallbacks.end()) {
    return {mech->second, session.mechanism};
  }
  return {nullptr, 0};
}

// Calls each discarded attribute's free callback with the address of the host's copy of its
// value, then records the call.
void release(std::vector<Discarded>& discarded) {
  for (Discarded& d : discarded) {
    int32_t result = 0;
    if (d.callback != nullptr) {
      // The host's own copy of the name, terminated, and of the value.
      result = d.callback(d.name.c_str(), d.value.size(), d.value.empty() ? nullptr : d.value.data());
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.freeCalls.push_back(
        FreeCall{d.kovoID, d.methodId, d.callbackOwner, std::move(d.name), d.value.size(), result});
  }
  discarded.clear();
}

}  // namespace kovo_host::detail

namespace kovo_host {

using namespace detail;

// Queues a one-time failure of op.
void fail_next(Op op, int32_t code, uint32_t attribute) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.push_back(Fault{op, attribute, code});
}

uint64_t call_count(Op op) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.calls[static_cast<int>(op)];
}

// Returns every free-callback call so far.
std::vector<FreeCall> free_calls() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.freeCalls;
}

}  // namespace kovo_host
