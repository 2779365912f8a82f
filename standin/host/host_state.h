// The stand-in host's inner state: sessions with their attributes and method attributes,
// callback registrations, records of what the host was asked, injected failures.
// One mutex guards it; callbacks into modules are always made with the mutex released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/kovo_host.h"

// A security-layer handle: the session and method id it serves.
struct KovoSecLayerHandle {
  uint64_t magic;
  uint32_t kovoID;
  uint32_t methodId;
};

inline constexpr uint64_t kSecLayerMagic = 0x4B4F564F534C4159ull;  // "KOVOSLAY"

namespace kovo_host::detail {

// One stored method attribute value.
struct MethodValue {
  Bytes value;
};

// One login session.
struct Session {
  std::map<uint32_t, Bytes> attributes;
  std::map<std::pair<uint32_t, std::u16string>, MethodValue> methodAttributes;
  uint32_t mechanism = 0;        // the mechanism the host drives (fallback free callback)
  bool hasLayer = false;         // SASLMech_SetSecurityLayerMethod was called
  uint32_t layerMethod = 0;
  std::vector<std::unique_ptr<KovoSecLayerHandle>> handles;  // [0] is the layer's, when set
  KovoSecLayerHandle* layerHandle = nullptr;
};

// One injected failure.
struct Fault {
  Op op;
  uint32_t attribute;
  int32_t code;
};

struct State {
  std::mutex mutex;
  uint32_t nextSession = 0x100;
  std::map<uint32_t, Session> sessions;
  std::map<uint32_t, MethodAttrFreeCB> freeCallbacks;
  std::map<uint32_t, SecLayerRegistration> secLayers;
  std::vector<FreeCall> freeCalls;
  std::vector<LoginSequenceRequest> sequenceRequests;
  std::vector<TraceLine> traces;
  std::vector<Fault> faults;
  std::vector<std::pair<std::u16string, int32_t>> methodAttributeFaults;  // by name, once each
  uint64_t calls[static_cast<int>(Op::Count)] = {};
};

// Returns the host's state.
State& state();

// Counts a call of op and, when a failure is injected for it (and attribute), takes it and
// returns its code; otherwise 0. Takes the state's mutex itself.
int32_t enter(Op op, uint32_t attribute = ANY_ATTRIBUTE);

// Returns the session, or null; the caller holds the mutex.
Session* find_session(State& s, uint32_t kovoID);

// Returns the handle if it is one the host made and still holds, or null; caller holds the mutex.
KovoSecLayerHandle* find_handle(State& s, SecLayerHandle handle);

// A method attribute taken out of the store, to be released with the mutex free.
struct Discarded {
  uint32_t kovoID;
  uint32_t methodId;
  std::u16string name;
  Bytes value;
  MethodAttrFreeCB callback;
  uint32_t callbackOwner;
};

// Returns the callback that frees an attribute of the session stored under methodId and its
// owner's method id (the method's own, else the session's mechanism's); caller holds the mutex.
std::pair<MethodAttrFreeCB, uint32_t> callback_for(State& s, const Session& session,
                                                   uint32_t methodId);

// Calls the free callbacks of discarded attributes (mutex NOT held) and records the calls.
void release(std::vector<Discarded>& discarded);

// Copies a stored value into buffer (room in *length, length on return); returns 0, or -1637
// with the needed length when the room is short, or -1643 for a null buffer.
int32_t copy_out(const Bytes& value, uint64_t* length, void* buffer);

// Copies a session attribute into buffer (room in *length, length on return); returns 0,
// -1643 for a bad argument or session, -1665 when absent, -1637 (with the needed length) when
// the room is short. Takes the mutex itself.
int32_t read_attribute(uint32_t kovoID, uint32_t attribute, uint64_t* length, void* buffer);

}  // namespace kovo_host::detail
