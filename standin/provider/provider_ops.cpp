// Every KSRX_ and SSLX_ operation of the stand-in provider, generated from the stub table.
// Contexts, objects and random numbers are real here; key generation, the partition key,
// wrapping and HMAC-SHA1 are real in provider_keys.h's operations, the content ciphers in
// provider_cipher.h's; the other operations answer the settable default.
#include <openssl/rand.h>

#include <climits>

#include "provider/ksr_stub_table.h"
#include "provider_call.h"
#include "provider_cipher.h"
#include "provider_keys.h"

namespace provider_standin {

// Opens a context and hands its handle out.
template <>
struct Implementation<&KSRX_CreateContext> {
  static constexpr bool real = true;
  // Returns 0 with the new handle in *context, or KSR_ERR_BAD_ARGUMENTS without an out pointer.
  static int32_t run(uint64_t client, uint32_t /*flags*/, uint64_t* context) {
    if (context == nullptr) return KSR_ERR_BAD_ARGUMENTS;
    *context = openContext(client);
    return 0;
  }
};

// Closes a context with its objects.
template <>
struct Implementation<&KSRX_DestroyContext> {
  static constexpr bool real = true;
  // Returns 0, or PROVIDER_ERR_BAD_HANDLE for a context that is not the client's.
  static int32_t run(uint64_t client, uint64_t context) {
    return closeContext(client, context) ? 0 : PROVIDER_ERR_BAD_HANDLE;
  }
};

// Destroys one object of a context.
template <>
struct Implementation<&KSRX_DestroyObject> {
  static constexpr bool real = true;
  // Returns 0, or PROVIDER_ERR_BAD_HANDLE for an object not in the client's context.
  static int32_t run(uint64_t client, uint64_t context, uint64_t object) {
    return destroyObject(client, context, object) ? 0 : PROVIDER_ERR_BAD_HANDLE;
  }
};

// Fills a buffer with random bytes from OpenSSL.
template <>
struct Implementation<&KSRX_GetRandom> {
  static constexpr bool real = true;
  // Returns a test's failure, 0, PROVIDER_ERR_BAD_HANDLE for a context that is not the client's,
  // KSR_ERR_BAD_ARGUMENTS for a missing buffer or a length OpenSSL cannot take, or
  // KSR_ERR_FAILURE when OpenSSL has no random bytes.
  static int32_t run(uint64_t client, uint64_t context, uint8_t* buffer, uint32_t length) {
    if (int32_t code = 0; takeOperationFailure("KSRX_GetRandom", &code)) return code;
    if (!contextOf(client, context)) return PROVIDER_ERR_BAD_HANDLE;
    if (length == 0) return 0;
    if (buffer == nullptr || length > static_cast<uint32_t>(INT_MAX)) return KSR_ERR_BAD_ARGUMENTS;
    return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? 0 : KSR_ERR_FAILURE;
  }
};

}  // namespace provider_standin

// Defines one provider operation: the common course of a call around its implementation.
#define PROVIDER_DEFINE_OPERATION(op, family, masked, parameters, arguments)          \
  int32_t family##_##op(uint64_t clientHandle, KSR_LIST parameters) {                 \
    return provider_standin::serveCall<masked, &family##_##op>(#family "_" #op, clientHandle, \
                                                               KSR_LIST arguments);   \
  }

KSR_STUB_TABLE(PROVIDER_DEFINE_OPERATION, PROVIDER_DEFINE_OPERATION)
