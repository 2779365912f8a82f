// The common course of every provider operation of the stand-in: find the client, raise its
// copy of the call counter, recover the masked argument, record the call, do the operation (or
// give the answer a test asked for), and release the client's call mutex in the calling
// thread. Internal to the stand-in.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>

#include "provider/provider_standin.h"

namespace provider_standin {

// What the provider decided when a call arrived.
struct CallStart {
  bool known;             // the client handle is registered
  bool answered;          // a test asked for the answer to this call
  int32_t answer;         // that answer
  bool keepMutex;         // the test also asked that the call mutex stay held
  uint32_t counter;       // the client's counter after this call raised it
  pthread_mutex_t* callMutex;
};

// Looks the client up and, when it is known, raises its counter and takes the answer a test
// set for the next call; returns what it found.
CallStart beginCall(uint64_t client);
// Records the finished call and then releases the call mutex unless the answer is
// KSR_ERR_CLIENT_DOWN (or a test asked to keep it); returns the answer.
int32_t endCall(const CallStart& start, ProviderCall& call);
// Returns what operations without a real implementation answer.
int32_t defaultAnswer();

// Opens a context for client; returns its handle (never 0).
uint64_t openContext(uint64_t client);
// Returns whether context is open and belongs to client.
bool contextOf(uint64_t client, uint64_t context);
// Closes a context of client and destroys its objects; returns whether it was the client's.
bool closeContext(uint64_t client, uint64_t context);
// Destroys an object of a context of client; returns whether it was there.
bool destroyObject(uint64_t client, uint64_t context, uint64_t object);
// Drops every context and object of client.
void forgetHandles(uint64_t client);
// Drops every context and object.
void resetHandles();

// Returns the bytes of a value as a zero-extended 64-bit word (little-endian host).
template <typename T>
uint64_t asWord(const T& value) {
  static_assert(sizeof(T) <= sizeof(uint64_t));
  uint64_t word = 0;
  std::memcpy(&word, &value, sizeof(T));
  return word;
}

// Returns the mask of a call counter over width bytes: the counter repeated in both halves of
// an 8-byte argument, the counter alone for a 4-byte one.
inline uint64_t counterMask(uint32_t counter, uint32_t width) {
  return width == 8 ? (uint64_t{counter} << 32) | counter : uint64_t{counter};
}

// The operations with a real implementation specialise this with real = true and a
// run(client, arguments...) function; every other operation answers defaultAnswer().
template <auto Operation>
struct Implementation {
  static constexpr bool real = false;
};

// Carries out one call of Operation for client; returns the provider's answer.
template <size_t Masked, auto Operation, typename... Params>
int32_t serveCall(const char* name, uint64_t client, Params... arguments) {
  static_assert(sizeof...(Params) <= PROVIDER_MAX_ARGUMENTS);
  const CallStart start = beginCall(client);
  if (!start.known) return KSR_ERR_CLIENT_DOWN;

  std::tuple<Params...> values{arguments...};
  ProviderCall call{};
  call.operation = name;
  call.clientHandle = client;
  call.counter = start.counter;
  call.designated = Masked;
  call.argumentCount = sizeof...(Params);
  uint32_t index = 0;
  std::apply([&](const Params&... value) { ((call.arguments[index++] = asWord(value)), ...); },
             values);

  auto& designated = std::get<Masked - 1>(values);
  call.width = sizeof(designated);
  call.received = call.arguments[Masked - 1];
  call.recovered = call.received ^ counterMask(start.counter, call.width);
  std::memcpy(&designated, &call.recovered, sizeof(designated));

  if (start.answered) {
    call.answer = start.answer;
  } else if constexpr (Implementation<Operation>::real) {
    call.answer = std::apply(
        [client](Params... value) { return Implementation<Operation>::run(client, value...); },
        values);
  } else {
    call.answer = defaultAnswer();
  }
  return endCall(start, call);
}

}  // namespace provider_standin
