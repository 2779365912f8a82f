// Login sequences: KOVO_FindLoginSequences answers a recognisable 160-byte value derived from
// the session and the methods asked for, and records each request.
#include <cstring>

#include "host/host_state.h"

using namespace kovo_host;
using namespace kovo_host::detail;

namespace kovo_host {

// Returns the login sequence for (session, entries): "KOVOLSEQ", the session id, the entry
// count, the first entry, then a fixed byte pattern.
std::array<uint8_t, KOVO_LOGIN_SEQUENCE_SIZE> login_sequence_value(
    uint32_t kovoID, std::span<const LoginMethodEntry> entries) {
  std::array<uint8_t, KOVO_LOGIN_SEQUENCE_SIZE> v{};
  std::memcpy(v.data(), "KOVOLSEQ", 8);
  uint32_t count = static_cast<uint32_t>(entries.size());
  std::memcpy(v.data() + 8, &kovoID, 4);
  std::memcpy(v.data() + 12, &count, 4);
  if (!entries.empty()) std::memcpy(v.data() + 16, &entries[0], sizeof(LoginMethodEntry));
  for (size_t i = 16 + sizeof(LoginMethodEntry); i < v.size(); ++i) {
    v[i] = static_cast<uint8_t>(0xA5 ^ i);
  }
  return v;
}

std::vector<LoginSequenceRequest> login_sequence_requests() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.sequenceRequests;
}

}  // namespace kovo_host

// Writes the login sequence of the given methods into buffer; returns 0, -1643 for a bad
// argument or session, -1637 when the room is below 160 bytes. Every request is recorded.
extern "C" int32_t KOVO_FindLoginSequences(uint32_t kovoID, int32_t* index, uint32_t entryCount,
                                           const LoginMethodEntry* entries, uint32_t room,
                                           void* buffer) {
  if (int32_t rc = enter(Op::FindLoginSequences); rc != 0) return rc;
  if (index == nullptr || entries == nullptr || entryCount == 0 || entryCount > 64 ||
      buffer == nullptr) {
    return KOVO_ERR_BAD_ARGUMENT;
  }
  std::span<const LoginMethodEntry> asked(entries, entryCount);
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.sequenceRequests.push_back(LoginSequenceRequest{
        kovoID, *index, std::vector<LoginMethodEntry>(asked.begin(), asked.end()), room});
    if (find_session(s, kovoID) == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  }
  if (room < KOVO_LOGIN_SEQUENCE_SIZE) return KOVO_ERR_BAD_LENGTH;
  auto value = login_sequence_value(kovoID, asked);
  std::memcpy(buffer, value.data(), value.size());
  return 0;
}
