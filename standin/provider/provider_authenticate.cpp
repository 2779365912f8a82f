// The stand-in provider's start and stop of a client: KSRX_Authenticate and KSRX_Authenticate2
// answer the challenge into the caller's buffer and make the client known with the call mutex
// and the counter its session starts from; KSRX_Goodbye forgets the client. Both keep a record
// for tests, and a test can make the next authentication fail or answer with a fault.
//
// The answer buffer must be a heap block that holds the whole length passed in: the provider
// measures the block, refuses one that is smaller, and writes every octet of the length (the
// answer, then filler), as a provider that may use the whole room does.
#include <malloc.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

#include "provider/provider_answer.h"

namespace {

// The authentication hooks and records, under their own lock.
struct AuthenticationState {
  std::mutex lock;
  int32_t nextCode = 0;
  AnswerFault nextFault = AnswerFault::None;
  uint32_t authentications = 0;
  uint32_t goodbyes = 0;
  AuthenticationRecord last{};
};

AuthenticationState state;

// What the provider writes behind its answer, up to the length it was given.
constexpr uint8_t AnswerFiller = 0xA5;

// A random counter start for a new client's session.
uint32_t NewCounterStart() {
  uint8_t bytes[4] = {};
  RAND_bytes(bytes, sizeof(bytes));
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The body of both authentication calls; records the call and answers.
int32_t Authenticate(uint64_t clientHandle, pthread_mutex_t* callMutex, uint32_t version,
                     const uint8_t* challenge, uint8_t* answer, uint64_t* answerLength,
                     int32_t second, uint32_t extra) {
  std::unique_lock<std::mutex> guard(state.lock);
  ++state.authentications;
  AuthenticationRecord& record = state.last;
  record = AuthenticationRecord{};
  record.clientHandle = clientHandle;
  record.callMutex = callMutex;
  record.version = version;
  record.second = second;
  record.extra = extra;
  const int32_t code = state.nextCode;
  const AnswerFault fault = state.nextFault;
  state.nextCode = 0;
  state.nextFault = AnswerFault::None;
  if (challenge == nullptr || answer == nullptr || answerLength == nullptr)
    return record.result = KSR_ERR_BAD_ARGUMENTS;
  std::memcpy(record.challenge, challenge, sizeof(record.challenge));
  record.room = *answerLength;
  record.usable = malloc_usable_size(answer);
  if (record.usable < record.room) return record.result = KSR_ERR_BAD_ARGUMENTS;
  std::memset(answer, AnswerFiller, record.room);
  if (code != 0) return record.result = code;

  ProviderAnswer built;
  record.counterStart = NewCounterStart();
  if (!provider_answer_build(challenge, record.counterStart, fault, &built))
    return record.result = KSR_ERR_FAILURE;
  if (built.bytes.size() > *answerLength) return record.result = KSR_ERR_BAD_ARGUMENTS;
  std::memcpy(answer, built.bytes.data(), built.bytes.size());
  *answerLength = built.bytes.size();
  if (fault == AnswerFault::LengthBeyondBuffer) *answerLength = record.room + 1;
  record.answerLength = *answerLength;
  std::memcpy(record.session, built.session, sizeof(record.session));
  record.result = 0;
  guard.unlock();
  provider_standin_register_client(clientHandle, callMutex, record.counterStart);
  return 0;
}

}  // namespace

// Answers the client's challenge and makes the client known; 0 or a provider code.
int32_t KSRX_Authenticate(uint64_t clientHandle, pthread_mutex_t* callMutex, uint32_t version,
                          const uint8_t* challenge, uint8_t* answer, uint64_t* answerLength) {
  return Authenticate(clientHandle, callMutex, version, challenge, answer, answerLength, 0, 0);
}

// KSRX_Authenticate that also records its extra value; 0 or a provider code.
int32_t KSRX_Authenticate2(uint64_t clientHandle, pthread_mutex_t* callMutex, uint32_t version,
                           const uint8_t* challenge, uint8_t* answer, uint64_t* answerLength,
                           uint32_t extra) {
  return Authenticate(clientHandle, callMutex, version, challenge, answer, answerLength, 1, extra);
}

// Forgets the client and counts the goodbye; 0, or -1496 for a client it does not know.
int32_t KSRX_Goodbye(uint64_t clientHandle) {
  {
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.goodbyes;
  }
  return provider_standin_forget_client(clientHandle) ? 0 : KSR_ERR_CLIENT_DOWN;
}

// Makes the next authentication answer code, or build its answer with fault.
void provider_standin_next_authentication(int32_t code, AnswerFault fault) {
  std::lock_guard<std::mutex> guard(state.lock);
  state.nextCode = code;
  state.nextFault = fault;
}

uint32_t provider_standin_authentication_count() {
  std::lock_guard<std::mutex> guard(state.lock);
  return state.authentications;
}

AuthenticationRecord provider_standin_last_authentication() {
  std::lock_guard<std::mutex> guard(state.lock);
  return state.last;
}

// Returns the number of goodbyes since the last reset.
uint32_t provider_standin_goodbye_count() {
  std::lock_guard<std::mutex> guard(state.lock);
  return state.goodbyes;
}

// Forgets the records and the next authentication's answer.
void provider_standin_reset_authentication() {
  std::lock_guard<std::mutex> guard(state.lock);
  state.nextCode = 0;
  state.nextFault = AnswerFault::None;
  state.authentications = 0;
  state.goodbyes = 0;
  state.last = AuthenticationRecord{};
}
