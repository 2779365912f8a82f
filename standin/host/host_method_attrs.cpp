// Method attributes of login sessions, keyed by (session, method id, UTF-16 name), and the
// free callbacks that release them: SASLMech_PutMethodAttribute, SASLMech_GetMethodAttribute,
// SecLayer_GetMethodAttribute, KOVO_RegisterMethodAttrFreeCB, KOVO_UnregisterMethodAttrFreeCB.
#include "host/host_state.h"

using namespace kovo_host;
using namespace kovo_host::detail;

namespace {

// Copies a stored method attribute into buffer (room in *length); returns 0, -1665 when
// absent, -1637 with the needed length when the room is short; the caller holds the mutex.
int32_t copy_method_attribute(Session& session, uint32_t methodId, const char16_t* name,
                              uint64_t* length, void* buffer) {
  auto it = session.methodAttributes.find({methodId, std::u16string(name)});
  if (it == session.methodAttributes.end()) return KOVO_ERR_NO_ATTRIBUTE;
  return copy_out(it->second.value, length, buffer);
}

}  // namespace

// Stores a copy of a method attribute; a replaced value goes through its free callback.
// Returns 0 or -1643.
extern "C" int32_t SASLMech_PutMethodAttribute(uint32_t kovoID, uint32_t methodId,
                                               const char16_t* name, uint64_t length,
                                               const void* value) {
  if (int32_t rc = enter(Op::PutMethodAttribute); rc != 0) return rc;
  if (name == nullptr || name[0] == 0 || (length != 0 && value == nullptr)) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  std::vector<Discarded> replaced;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.methodAttributeFaults.begin(); it != s.methodAttributeFaults.end(); ++it) {
      if (it->first == name) {
        const int32_t code = it->second;
        s.methodAttributeFaults.erase(it);
        return code;
      }
    }
    Session* session = find_session(s, kovoID);
    if (session == nullptr) return KOVO_ERR_BAD_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(value);
    auto key = std::make_pair(methodId, std::u16string(name));
    auto it = session->methodAttributes.find(key);
    if (it != session->methodAttributes.end()) {
      auto [cb, owner] = callback_for(s, *session, methodId);
      replaced.push_back(
          Discarded{kovoID, methodId, key.second, std::move(it->second.value), cb, owner});
      it->second.value = Bytes(bytes, bytes + length);
    } else {
      session->methodAttributes.emplace(std::move(key), MethodValue{Bytes(bytes, bytes + length)});
    }
  }
  release(replaced);
  return 0;
}

// Reads a method attribute of (session, method id, name); returns 0, -1643, -1665 or -1637.
extern "C" int32_t SASLMech_GetMethodAttribute(uint32_t kovoID, uint32_t methodId,
                                               const char16_t* name, uint64_t* length,
                                               void* buffer) {
  if (int32_t rc = enter(Op::GetMethodAttribute); rc != 0) return rc;
  if (name == nullptr || length == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  return copy_method_attribute(*session, methodId, name, length, buffer);
}

// Reads a method attribute of the layer handle's session and method id; as above, and -1643
// for a handle the host does not hold.
extern "C" int32_t SecLayer_GetMethodAttribute(SecLayerHandle handle, const char16_t* name,
                                               uint64_t* length, void* buffer) {
  if (int32_t rc = enter(Op::SecLayerGetMethodAttribute); rc != 0) return rc;
  if (name == nullptr || length == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  KovoSecLayerHandle* h = find_handle(s, handle);
  if (h == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  Session* session = find_session(s, h->kovoID);
  if (session == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  return copy_method_attribute(*session, h->methodId, name, length, buffer);
}

// Registers (or replaces) the free callback of a method id; returns 0 or -1643 for null.
extern "C" int32_t KOVO_RegisterMethodAttrFreeCB(uint32_t methodId, MethodAttrFreeCB freeCB) {
  if (int32_t rc = enter(Op::RegisterMethodAttrFreeCB); rc != 0) return rc;
  if (freeCB == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.freeCallbacks[methodId] = freeCB;
  return 0;
}

// Removes the free callback of a method id; every attribute it still serves is released
// through it first (nothing could free them afterwards). Returns 0 or -1643 when none.
extern "C" int32_t KOVO_UnregisterMethodAttrFreeCB(uint32_t methodId) {
  if (int32_t rc = enter(Op::UnregisterMethodAttrFreeCB); rc != 0) return rc;
  std::vector<Discarded> served;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.freeCallbacks.find(methodId) == s.freeCallbacks.end()) return KOVO_ERR_BAD_ARGUMENT;
    for (auto& [id, session] : s.sessions) {
      for (auto it = session.methodAttributes.begin(); it != session.methodAttributes.end();) {
        auto [cb, owner] = callback_for(s, session, it->first.first);
        if (owner == methodId) {
          served.push_back(Discarded{id, it->first.first, it->first.second,
                                     std::move(it->second.value), cb, owner});
          it = session.methodAttributes.erase(it);
        } else {
          ++it;
        }
      }
    }
    s.freeCallbacks.erase(methodId);
  }
  release(served);
  return 0;
}

namespace kovo_host {

// Makes the next put of a method attribute of this name fail once with code.
void fail_next_method_attribute(std::u16string_view name, int32_t code) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.methodAttributeFaults.emplace_back(std::u16string(name), code);
}

// Returns a copy of a method attribute's value.
std::optional<Bytes> method_attribute(uint32_t kovoID, uint32_t methodId,
                                      std::u16string_view name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr) return std::nullopt;
  auto it = session->methodAttributes.find({methodId, std::u16string(name)});
  if (it == session->methodAttributes.end()) return std::nullopt;
  return it->second.value;
}

std::vector<MethodAttributeKey> method_attributes(uint32_t kovoID) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<MethodAttributeKey> out;
  if (Session* session = find_session(s, kovoID)) {
    for (auto& [key, value] : session->methodAttributes) {
      out.push_back(MethodAttributeKey{key.first, key.second});
    }
  }
  return out;
}

// Returns the free callback registered for a method id.
MethodAttrFreeCB free_callback(uint32_t methodId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.freeCallbacks.find(methodId);
  return it == s.freeCallbacks.end() ? nullptr : it->second;
}

}  // namespace kovo_host
