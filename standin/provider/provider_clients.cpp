// The clients the stand-in provider knows, the record of the calls it received and the answers
// tests set: the common beginning and end of every provider operation.
#include <map>
#include <mutex>

#include "provider_call.h"

namespace provider_standin {
namespace {

// A client after its successful start.
struct Client {
  pthread_mutex_t* callMutex;
  uint32_t counter;  // the provider's copy of the client's call counter
};

// Everything but the handle tables, under one lock.
struct Calls {
  std::mutex lock;
  std::map<uint64_t, Client> clients;
  std::vector<ProviderCall> record;
  bool answerNext = false;
  int32_t nextAnswer = 0;
  bool keepMutexNext = false;
  int32_t defaultAnswer = 0;
};

// Returns the stand-in's call state.
Calls& calls() {
  // Never destroyed: modules still loaded at exit say goodbye from their unload hooks, which
  // run after the process's static destructors.
  static Calls* state = new Calls;
  return *state;
}

}  // namespace

// Finds the client; raises its counter and takes a set answer when it is known.
CallStart beginCall(uint64_t client) {
  Calls& state = calls();
  std::lock_guard guard(state.lock);
  CallStart start{};
  auto found = state.clients.find(client);
  if (found == state.clients.end()) return start;
  start.known = true;
  start.counter = ++found->second.counter;
  start.callMutex = found->second.callMutex;
  if (state.answerNext) {
    start.answered = true;
    start.answer = state.nextAnswer;
    start.keepMutex = state.keepMutexNext;
    state.answerNext = false;
    state.keepMutexNext = false;
  }
  return start;
}

// Records the call, then releases the call mutex in this thread unless the answer says the
// client is not known or a test asked to keep it; returns the answer.
int32_t endCall(const CallStart& start, ProviderCall& call) {
  Calls& state = calls();
  std::lock_guard guard(state.lock);
  if (call.answer != KSR_ERR_CLIENT_DOWN && !start.keepMutex) {
    call.unlockResult = pthread_mutex_unlock(start.callMutex);
  }
  state.record.push_back(call);
  return call.answer;
}

int32_t defaultAnswer() {
  Calls& state = calls();
  std::lock_guard guard(state.lock);
  return state.defaultAnswer;
}

}  // namespace provider_standin

using provider_standin::calls;

// Makes a client known with its call mutex and the counter's starting value.
void provider_standin_register_client(uint64_t handle, pthread_mutex_t* callMutex,
                                      uint32_t counterStart) {
  auto& state = calls();
  std::lock_guard guard(state.lock);
  state.clients[handle] = {callMutex, counterStart};
}

// Forgets a client with its contexts and objects; returns whether it was known.
bool provider_standin_forget_client(uint64_t handle) {
  provider_standin::forgetHandles(handle);
  auto& state = calls();
  std::lock_guard guard(state.lock);
  return state.clients.erase(handle) != 0;
}

// Returns whether the client is known and its copy of the call counter.
bool provider_standin_client_counter(uint64_t handle, uint32_t* counter) {
  auto& state = calls();
  std::lock_guard guard(state.lock);
  auto found = state.clients.find(handle);
  if (found == state.clients.end()) return false;
  if (counter != nullptr) *counter = found->second.counter;
  return true;
}

// Returns a copy of the call record.
std::vector<ProviderCall> provider_standin_calls() {
  auto& state = calls();
  std::lock_guard guard(state.lock);
  return state.record;
}

void provider_standin_clear_calls() {
  auto& state = calls();
  std::lock_guard guard(state.lock);
  state.record.clear();
}

namespace {

// Sets the answer of the next call of a known client and whether it keeps the call mutex.
void setNextAnswer(int32_t code, bool keepMutex) {
  auto& state = calls();
  std::lock_guard guard(state.lock);
  state.answerNext = true;
  state.nextAnswer = code;
  state.keepMutexNext = keepMutex;
}

}  // namespace

// Sets the answer of the next call of a known client.
void provider_standin_answer_next(int32_t code) { setNextAnswer(code, false); }

// Sets the answer of the next call of a known client, which leaves the call mutex held.
void provider_standin_answer_next_keeping_mutex(int32_t code) { setNextAnswer(code, true); }

// Sets the answer of the operations without a real implementation.
void provider_standin_set_default_answer(int32_t code) {
  auto& state = calls();
  std::lock_guard guard(state.lock);
  state.defaultAnswer = code;
}

// Forgets clients, handles, the record and every set answer.
void provider_standin_reset() {
  provider_standin::resetHandles();
  auto& state = calls();
  std::lock_guard guard(state.lock);
  state.clients.clear();
  state.record.clear();
  state.answerNext = false;
  state.nextAnswer = 0;
  state.keepMutexNext = false;
  state.defaultAnswer = 0;
}
