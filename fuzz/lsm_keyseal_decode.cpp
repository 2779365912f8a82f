// Fuzzes the decoding and unsealing of sealed values. The first input byte chooses the form:
// even, the rest is a whole sealed value; odd, the rest is the cipher text behind the version,
// identifier and wrapped key of a value sealed at start (so that decryption and the padding
// checks see arbitrary bytes). Whatever the bytes, decoding must stay inside the input, a
// failure must leave no content key and no output, and no provider object may be left behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "directory/kovo_directory.h"
#include "lsm/lsm_keyseal.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_client.h"
#include "provider/provider_standin.h"

namespace {

// The module identity token a load hook passes: a word holding its own address.
uintptr_t identityToken = reinterpret_cast<uintptr_t>(&identityToken);

// The provider client, a context and the head of a genuine sealed value, made once.
struct Harness {
  uint64_t context = 0;
  std::vector<uint8_t> head;  // version, reserved, identifier and wrapped key
};

// Returns the harness, starting the provider client on first use; aborts if it cannot.
Harness& harness() {
  static Harness made = [] {
    Harness h;
    if (KSR_Init(&identityToken) != 0 || KSR_CreateContext(0, &h.context) != 0) std::abort();
    const uint8_t secret[20] = {1, 2, 3};
    uint8_t* sealed = nullptr;
    uint32_t length = 0;
    if (vem_lsm_seal_secret(h.context, nullptr, 0, secret, sizeof secret, &sealed, &length) != 0)
      std::abort();
    vem_lsm_sealed_value value = {};
    if (vem_lsm__decode_sealed_value(h.context, length, sealed, &value) != 0) std::abort();
    h.head.assign(static_cast<const uint8_t*>(sealed), value.cipher);
    KSR_DestroyObject(h.context, value.contentKey);
    vem_free(sealed);
    return h;
  }();
  return made;
}

// Decodes the value and checks that the record points into it; destroys its content key.
void decode(uint64_t context, const std::vector<uint8_t>& bytes) {
  vem_lsm_sealed_value value = {};
  const auto length = static_cast<uint32_t>(bytes.size());
  const int32_t rc = vem_lsm__decode_sealed_value(context, length, bytes.data(), &value);
  if (rc != 0) {
    if (value.contentKey != VEM_LSM_NO_KEY) std::abort();
    return;
  }
  const uint8_t* begin = bytes.data();
  const uint8_t* end = begin + bytes.size();
  if (value.algorithm < begin + 2 || value.algorithm >= end) std::abort();
  if (value.cipher < value.algorithm || value.cipher > end) std::abort();
  if (value.cipher + value.cipherLength != end) std::abort();
  if (KSR_DestroyObject(context, value.contentKey) != 0) std::abort();
}

// Unseals the value and checks the outputs' shape; releases a handed-out secret.
void unseal(uint64_t context, const std::vector<uint8_t>& bytes) {
  uint8_t* secret = nullptr;
  uint32_t secretLength = 0;
  const int32_t rc = vem_lsm_unseal_secret(context, nullptr, 0, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()), &secret,
                                           &secretLength);
  if (rc != 0) {
    if (secret != nullptr || secretLength != 0) std::abort();
    return;
  }
  if (secret == nullptr || secretLength >= bytes.size()) std::abort();
  RtlSecureZeroMemory(secret, secretLength);
  vem_free(secret);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  Harness& h = harness();
  std::vector<uint8_t> bytes;
  if ((data[0] & 1) != 0) bytes = h.head;
  bytes.insert(bytes.end(), data + 1, data + size);

  const size_t objects = provider_standin_object_count();
  decode(h.context, bytes);
  unseal(h.context, bytes);
  if (provider_standin_object_count() != objects) std::abort();
  // The stand-ins' records of calls and traces would grow without end.
  provider_standin_clear_calls();
  kovo_directory_clear_calls();
  kovo_directory_clear_traces();
  return 0;
}
