// Login sessions and their numbered attributes: KOVO_GetAttribute, KOVO_PutAttribute and the
// test API that creates, inspects and discards sessions.
#include <cstring>

#include "host/host_state.h"

using namespace kovo_host;
using namespace kovo_host::detail;

namespace kovo_host::detail {

// Copies a stored value out; see the declaration.
int32_t copy_out(const Bytes& value, uint64_t* length, void* buffer) {
  if (value.size() > *length) {
    *length = value.size();
    return KOVO_ERR_BAD_LENGTH;
  }
  if (!value.empty()) {
    if (buffer == nullptr) return KOVO_ERR_BAD_ARGUMENT;
    std::memcpy(buffer, value.data(), value.size());
  }
  *length = value.size();
  return 0;
}

// Copies a session attribute into buffer; see the declaration.
int32_t read_attribute(uint32_t kovoID, uint32_t attribute, uint64_t* length, void* buffer) {
  if (length == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  auto it = session->attributes.find(attribute);
  if (it == session->attributes.end()) return KOVO_ERR_NO_ATTRIBUTE;
  return copy_out(it->second, length, buffer);
}

}  // namespace kovo_host::detail

// Copies a session attribute into buffer (room in *length); returns 0, -1643 for a bad
// argument or session, -1665 when absent, -1637 (with the needed length) when room is short.
extern "C" int32_t KOVO_GetAttribute(uint32_t kovoID, uint32_t attribute, uint32_t reserved,
                                     uint32_t* length, void* buffer) {
  if (int32_t rc = enter(Op::GetAttribute, attribute); rc != 0) return rc;
  if (length == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  uint64_t room = *length;
  int32_t rc = read_attribute(kovoID, attribute, &room, buffer);
  if (rc == 0 || rc == KOVO_ERR_BAD_LENGTH) *length = static_cast<uint32_t>(room);
  return rc;
}

// Stores a copy of a session attribute's value; returns 0 or -1643.
extern "C" int32_t KOVO_PutAttribute(uint32_t kovoID, uint32_t attribute, uint32_t reserved,
                                     uint32_t length, const void* value) {
  if (int32_t rc = enter(Op::PutAttribute, attribute); rc != 0) return rc;
  if (length != 0 && value == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  const auto* bytes = static_cast<const uint8_t*>(value);
  session->attributes[attribute] = Bytes(bytes, bytes + length);
  return 0;
}

namespace kovo_host {

// Creates a session with the next free id.
uint32_t session_create() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  uint32_t id = s.nextSession++;
  s.sessions.emplace(id, Session{});
  return id;
}

// Takes every method attribute of a session out of the store for release.
static void take_method_attributes(State& s, uint32_t kovoID, Session& session,
                                   std::vector<Discarded>& out) {
  for (auto& [key, stored] : session.methodAttributes) {
    auto [cb, owner] = callback_for(s, session, key.first);
    out.push_back(Discarded{kovoID, key.first, key.second, std::move(stored.value), cb, owner});
  }
  session.methodAttributes.clear();
}

// Discards a session, freeing its method attributes through their callbacks.
bool session_discard(uint32_t kovoID) {
  std::vector<Discarded> discarded;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Session* session = find_session(s, kovoID);
    if (session == nullptr) return false;
    take_method_attributes(s, kovoID, *session, discarded);
  }
  release(discarded);  // the session (and its layer handle) stays valid while callbacks run
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.sessions.erase(kovoID);
  return true;
}

bool session_exists(uint32_t kovoID) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return find_session(s, kovoID) != nullptr;
}

// Names the mechanism the host drives on the session.
void session_set_mechanism(uint32_t kovoID, uint32_t methodId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (Session* session = find_session(s, kovoID)) session->mechanism = methodId;
}

// Discards every session and clears records, traces, failures and counts.
void reset() {
  std::vector<uint32_t> ids;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (auto& [id, session] : s.sessions) ids.push_back(id);
  }
  for (uint32_t id : ids) session_discard(id);
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.freeCalls.clear();
  s.sequenceRequests.clear();
  s.traces.clear();
  s.faults.clear();
  s.methodAttributeFaults.clear();
  for (uint64_t& c : s.calls) c = 0;
}

// Returns a copy of a session attribute.
std::optional<Bytes> attribute(uint32_t kovoID, uint32_t number) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr) return std::nullopt;
  auto it = session->attributes.find(number);
  if (it == session->attributes.end()) return std::nullopt;
  return it->second;
}

// Returns the u32 value of a 4-byte attribute.
std::optional<uint32_t> attribute_u32(uint32_t kovoID, uint32_t number) {
  std::optional<Bytes> value = attribute(kovoID, number);
  if (!value || value->size() != 4) return std::nullopt;
  uint32_t v = 0;
  std::memcpy(&v, value->data(), 4);
  return v;
}

// Stores a session attribute directly.
bool put_attribute(uint32_t kovoID, uint32_t number, std::span<const uint8_t> value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  if (session == nullptr) return false;
  session->attributes[number] = Bytes(value.begin(), value.end());
  return true;
}

// Removes a session attribute.
bool remove_attribute(uint32_t kovoID, uint32_t number) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Session* session = find_session(s, kovoID);
  return session != nullptr && session->attributes.erase(number) == 1;
}

// Returns the numbers of the session's attributes.
std::vector<uint32_t> attribute_numbers(uint32_t kovoID) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<uint32_t> out;
  if (Session* session = find_session(s, kovoID)) {
    for (auto& [number, value] : session->attributes) out.push_back(number);
  }
  return out;
}

}  // namespace kovo_host
