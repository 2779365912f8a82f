// Test API of the stand-in cryptographic provider (libkovoprovider.so): the clients the provider
// knows, the record of the calls it received, the answers a test makes it give, and its
// contexts and objects. The provider functions themselves are declared in platform/provider.h.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/provider.h"

#define KOVO_PROVIDER_TEST_API __attribute__((visibility("default")))

// The most arguments an operation takes, the client handle not counted.
inline constexpr uint32_t PROVIDER_MAX_ARGUMENTS = 10;

// Codes of the stand-in beyond those in platform/provider.h.
inline constexpr int32_t PROVIDER_ERR_BAD_HANDLE = -1402;     // no such context or object
inline constexpr int32_t PROVIDER_ERR_BAD_MECHANISM = -1404;  // a mechanism the key cannot take
inline constexpr int32_t PROVIDER_ERR_BAD_SIGNATURE = -1405;  // a MAC that does not match
inline constexpr int32_t PROVIDER_ERR_UNWRAP = -1406;         // a wrapped key that fails its check
inline constexpr int32_t PROVIDER_ERR_NO_ATTRIBUTE = -1407;   // an attribute the object lacks
inline constexpr int32_t PROVIDER_ERR_NOT_STARTED = -1408;    // Sign or Verify without its Init

// One operation call the provider received from a known client.
struct ProviderCall {
  const char* operation;   // the provider function, e.g. "KSRX_GetRandom"
  uint64_t clientHandle;   // as received
  uint32_t counter;        // the client's call counter after this call raised it
  uint32_t designated;     // position of the masked argument (1 = first after the handle)
  uint32_t width;          // bytes of the masked argument (8, or 4 for a 32-bit argument)
  uint32_t argumentCount;  // arguments after the client handle
  uint64_t arguments[PROVIDER_MAX_ARGUMENTS];  // each as received: pointers as addresses,
                                               // 32-bit values zero-extended
  uint64_t received;       // the designated argument as received (masked)
  uint64_t recovered;      // the designated argument with the counter's mask removed
  int32_t answer;          // what the provider answered
  int32_t unlockResult;    // pthread_mutex_unlock's result on the call mutex (EPERM when the
                           // calling thread did not hold it); 0 when the mutex was left held
};

// Makes a client known after a successful start: the call mutex that the provider releases
// after each call and the value its call counter starts from (the one the answer carried).
KOVO_PROVIDER_TEST_API void provider_standin_register_client(uint64_t handle,
                                                             pthread_mutex_t* callMutex,
                                                             uint32_t counterStart);
// Forgets a client (its contexts and objects go with it); returns whether it was known.
KOVO_PROVIDER_TEST_API bool provider_standin_forget_client(uint64_t handle);
// Returns whether a client is known and, when it is, its copy of the call counter.
KOVO_PROVIDER_TEST_API bool provider_standin_client_counter(uint64_t handle, uint32_t* counter);

// Returns a copy of the calls received since the last clear, oldest first.
KOVO_PROVIDER_TEST_API std::vector<ProviderCall> provider_standin_calls();
// Empties the call record.
KOVO_PROVIDER_TEST_API void provider_standin_clear_calls();

// Makes the next call of a known client answer code without doing its operation; for
// KSR_ERR_CLIENT_DOWN the provider also leaves the call mutex held, as a provider that lost the
// client would.
KOVO_PROVIDER_TEST_API void provider_standin_answer_next(int32_t code);
// The same, with the call mutex left held whatever the code (a provider that breaks the call
// protocol), so that a test can see whether the stub releases it.
KOVO_PROVIDER_TEST_API void provider_standin_answer_next_keeping_mutex(int32_t code);
// Sets what the operations without a real implementation answer (0 until a test sets another).
KOVO_PROVIDER_TEST_API void provider_standin_set_default_answer(int32_t code);
// Forgets every client, context, object, recorded call and set answer.
KOVO_PROVIDER_TEST_API void provider_standin_reset();

// Makes an object in a client's context (for operations that produce objects, and for tests);
// returns its handle, or 0 when the context is not the client's.
KOVO_PROVIDER_TEST_API uint64_t provider_standin_new_object(uint64_t client, uint64_t context);
// Returns the number of open contexts of every client.
KOVO_PROVIDER_TEST_API size_t provider_standin_context_count();
// Returns the number of live objects of every client.
KOVO_PROVIDER_TEST_API size_t provider_standin_object_count();

// Length of a partition key.
inline constexpr uint32_t PROVIDER_PARTITION_KEY_LENGTH = 32;
// Sets the partition key (32 bytes) and its algorithm identifier (a DER element of at most 32
// bytes) of the contexts that the calling thread creates from now on; false (nothing changed)
// for a longer identifier.
KOVO_PROVIDER_TEST_API bool provider_standin_set_partition_key(const uint8_t* key,
                                                               const uint8_t* algorithm,
                                                               uint32_t algorithmLength);
// Returns the calling thread's later contexts to the stand-in's own partition key, of
// algorithm PEXA_OID_BRT_AES256CBCPad.
KOVO_PROVIDER_TEST_API void provider_standin_reset_partition_key();
// Makes the next encryption or decryption report extra bytes more output than it wrote, as a
// faulty provider would.
KOVO_PROVIDER_TEST_API void provider_standin_overstate_next_cipher_output(uint32_t extra);

// ---- Faults of the key side: faulty provider answers for the key routines' tests ----------

// Makes the next signature report extra bytes more than the MAC it wrote.
KOVO_PROVIDER_TEST_API void provider_standin_overstate_next_signature(uint32_t extra);
// Makes the next call of the named operation answer code without doing its work; the operations
// that look for it are "KSRX_GetRandom", "KSRX_GetAttributeValue", "KSRX_GenerateKey" and
// "KSRX_Sign". A later call replaces it; a null name clears it.
KOVO_PROVIDER_TEST_API void provider_standin_fail_operation(const char* operation, int32_t code);
// Makes the information record of a known cipher report this block length and key size until
// provider_standin_reset_algorithm_info (as a provider whose record is unusable would).
KOVO_PROVIDER_TEST_API void provider_standin_set_algorithm_info(const uint8_t* algorithm,
                                                                uint32_t blockLength,
                                                                uint32_t keyBits);
// Returns every cipher's information record to its own.
KOVO_PROVIDER_TEST_API void provider_standin_reset_algorithm_info();
