// Start of the module's provider client: under the client's spin lock, a client that is up
// only gains a reference; otherwise the client derives its handle, checks the embedded
// certificates, challenges the provider and verifies its answer before it keeps the session.
// A failed start reports local failures under the client's codes.
#include "provider/provider_client.h"

#include <cstdlib>

#include "osa/osa_runtime.h"
#include "platform/provider.h"
#include "provider/handshake.h"
#include "provider/provider_state.h"

namespace {

// One row of the local-failure code table.
struct CodeMapping {
  int32_t local;
  int32_t client;
};

// Local codes that the client reports under a provider code; every other code passes as is.
constexpr CodeMapping LocalCodeMap[] = {
    {-6, KSR_ERR_LOCAL_FAILURE}, {-5, KSR_ERR_BAD_ARGUMENTS}, {-4, KSR_ERR_BAD_ARGUMENTS},
    {-2, KSR_ERR_BAD_ROOTS},     {-1, KSR_ERR_NOT_GENUINE},
};

// Which authentication call a start makes.
struct StartCall {
  int32_t second;  // 1: KSRX_Authenticate2 with extra as its last argument
  uint32_t extra;
};

// The answer buffer of one start; cleared (it carries the session) and freed on every path.
struct AnswerBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  AnswerBuffer() = default;
  AnswerBuffer(const AnswerBuffer&) = delete;
  AnswerBuffer& operator=(const AnswerBuffer&) = delete;
  // Clears and frees the buffer when one was allocated.
  ~AnswerBuffer() {
    if (data == nullptr) return;
    Mem_Clear(data, size);
    std::free(data);
  }
};

// Asks the provider to answer the challenge; its result.
int32_t Authenticate(const StartCall& call, const uint8_t* challenge, uint8_t* answer,
                     uint64_t* answerLength) {
  if (call.second != 0)
    return KSRX_Authenticate2(providerClient.clientHandle, &providerClient.callMutex,
                              Handshake_Version(), challenge, answer, answerLength, call.extra);
  return KSRX_Authenticate(providerClient.clientHandle, &providerClient.callMutex,
                           Handshake_Version(), challenge, answer, answerLength);
}

// Challenges the provider and verifies its answer into the session; 0 or a local or provider
// code. A failure after the call mutex was initialised destroys it again.
int32_t ChallengeProvider(const StartCall& call) {
  AnswerBuffer answer;
  answer.size = Handshake_ResponseSize(Handshake_Version());
  answer.data = static_cast<uint8_t*>(std::malloc(answer.size));
  if (answer.data == nullptr) return KSR_ERR_NO_MEMORY;
  uint8_t challenge[ProviderChallengeLength] = {};
  int32_t rc = Handshake_MakeChallenge(challenge);
  if (rc != HS_OK) return rc;

  OSA_MutexInit(&providerClient.callMutex);
  uint64_t answerLength = answer.size;
  rc = Authenticate(call, challenge, answer.data, &answerLength);
  if (rc != 0) {
    OSA_MutexDestroy(&providerClient.callMutex);
    return rc;
  }
  // A length beyond the buffer would make the answer's offsets reach past it.
  rc = answerLength > answer.size ? HS_MALFORMED
                                  : Handshake_VerifyResponse(answer.data, answerLength, challenge,
                                                             &providerClient.session);
  if (rc != HS_OK) {
    KSRX_Goodbye(providerClient.clientHandle);
    OSA_MutexDestroy(&providerClient.callMutex);
  }
  return rc;
}

// The start behind KSR_Init and KSR_Init2, under the spin lock; 0 or a client code.
int32_t StartLocked(void* identity, const StartCall& call) {
  if (providerClient.initialised != 0) {
    ++providerClient.referenceCount;
    return 0;
  }
  providerClient.clientHandle = KSR_MakeHandle(identity);
  OSA_RegisterInstance();
  int32_t rc = Handshake_CheckRoots();
  if (rc == HS_OK) {
    rc = ChallengeProvider(call);
    if (rc != HS_OK) Handshake_Reset();
  }
  if (rc == HS_OK) {
    __atomic_store_n(&providerClient.initialised, 1, __ATOMIC_RELEASE);
    ++providerClient.referenceCount;
    return 0;
  }
  OSA_UnregisterInstance();
  providerClient.clientHandle = 0;
  return KSR_MapError(rc);
}

// Takes the spin lock around a start; 0 or a client code.
int32_t Start(void* identity, const StartCall& call) {
  if (identity == nullptr) return KSR_ERR_BAD_ARGUMENTS;
  ProviderLock_Take(ProviderLockYield);
  const int32_t rc = StartLocked(identity, call);
  ProviderLock_Release();
  return rc;
}

}  // namespace

int32_t KSR_MapError(int32_t code) {
  for (const CodeMapping& row : LocalCodeMap)
    if (row.local == code) return row.client;
  return code;
}

uint32_t KSR_MakeHandle(void* identity) {
  uint32_t seconds = 0, tenfold = 0;
  OSA_GetTimeStamp(&seconds, &tenfold);
  const uint64_t time = static_cast<uint64_t>(seconds) << 10 | tenfold;
  const uint64_t mixed = reinterpret_cast<uintptr_t>(&KSR_MakeHandle) ^
                         reinterpret_cast<uintptr_t>(&seconds) ^ time ^
                         reinterpret_cast<uintptr_t>(identity);
  return static_cast<uint32_t>(mixed);
}

int32_t KSR_Init(void* identity) { return Start(identity, StartCall{0, 0}); }

int32_t KSR_Init2(void* identity, uint32_t extra) { return Start(identity, StartCall{1, extra}); }
