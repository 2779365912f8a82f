// Fuzzes the client side of the proof exchange with the server's messages. Input: one flags
// byte (bit 0: the first message is a genuine challenge made here under the stand-in's
// partition key, so that the later messages reach the MAC checks), then up to three messages,
// each a u16 (little-endian) length and that many bytes, cut at the end of the input. The
// messages are queued on the login channel before the client runs, followed by the server's
// end. Whatever the bytes, the client must not crash, must never accept (no message here can
// carry a MAC under the unwrapped key), must give MAF_End the verdict it returns, and must
// leave no host block or provider object behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"
#include "lsm/lsm_proof.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_client.h"
#include "provider/provider_standin.h"

namespace {

// The module identity the provider client is started with.
uintptr_t identityToken = reinterpret_cast<uintptr_t>(&identityToken);

// Starts the provider client once per process; returns whether it is up.
bool providerUp() {
  static const bool up = KSR_Init(&identityToken) == 0;
  return up;
}

// Queues a genuine challenge on the server handle: a fresh MAC key of a context of its own,
// wrapped under the partition key. The context goes with the MAC key at the end of the run.
bool queueGenuineChallenge(MethodHandle server, uint64_t* context) {
  ProofChallenge challenge = {};
  uint64_t key = PROOF_NO_HANDLE;
  int32_t length = PROOF_WRAPPED_KEY_ROOM;
  if (KSR_CreateContext(0, context) != 0) return false;
  if (KSR_GetRandom(*context, challenge.serverNonce, PROOF_NONCE_LENGTH) != 0 ||
      vem_lsm__generate_mac_key(*context, &key) != 0 ||
      vem_lsm__wrap_key(*context, key, challenge.wrappedKey, &length) != 0) {
    return false;
  }
  challenge.wrappedKeyLength = static_cast<uint32_t>(length);
  return MAF_Write(server, sizeof challenge, &challenge) == 0;
}

// Queues a message on the server handle; returns whether the channel took it.
bool queueMessage(MethodHandle server, const uint8_t* bytes, size_t length) {
  return MAF_Write(server, length, bytes) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !providerUp()) return 0;
  const uint8_t flags = data[0];
  const uint8_t* at = data + 1;
  size_t left = size - 1;

  const uint64_t live = kovo_host::alloc_stats().live;
  const size_t contexts = provider_standin_context_count();
  const size_t objects = provider_standin_object_count();
  const uint32_t serverSession = kovo_host::session_create();
  const uint32_t clientSession = kovo_host::session_create();
  kovo_host::Login* login = kovo_host::login_create(serverSession, clientSession);
  if (login == nullptr) std::abort();
  kovo_host::login_set_timeout_ms(login, 5000);
  MethodHandle server = kovo_host::login_server(login);
  if (MAF_Begin(server) != 0) std::abort();

  uint64_t context = PROOF_NO_HANDLE;
  if ((flags & 1) != 0 && !queueGenuineChallenge(server, &context)) std::abort();
  for (int i = 0; i < 3 && left >= 2; ++i) {
    size_t length = static_cast<size_t>(at[0]) | (static_cast<size_t>(at[1]) << 8);
    at += 2;
    left -= 2;
    if (length > left) length = left;
    if (!queueMessage(server, at, length)) std::abort();
    at += length;
    left -= length;
  }
  (void)MAF_End(server, 0, nullptr, 0);

  const int32_t verdict = vem_lsm__client_proof_exchange(kovo_host::login_client(login), 0x2B4);
  const kovo_host::LoginOutcome outcome = kovo_host::login_judge(login);
  if (verdict == 0 || !outcome.clientEnded ||
      static_cast<int32_t>(outcome.clientVerdict) != verdict) {
    std::abort();
  }
  if (context != PROOF_NO_HANDLE) (void)KSR_DestroyContext(context);
  kovo_host::login_destroy(login);
  kovo_host::reset();
  provider_standin_clear_calls();
  kovo_directory_clear_traces();
  if (kovo_host::alloc_stats().live != live || provider_standin_context_count() != contexts ||
      provider_standin_object_count() != objects) {
    std::abort();
  }
  return 0;
}
