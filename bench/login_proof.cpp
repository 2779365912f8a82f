// One round trip of the login proof exchange, side by side in one run; prints the ratio.
//
// Ours: the host login of an authenticated session between the loaded kerbsrv.so's login
// method (LSM000002B4) and the loaded kerbcli.so's (LCM000002B4) over the stand-in host's
// login channel, the client side in a thread, each module with its own provider client.
// The floor: the same provider calls made directly through a provider client of this program
// (context, nonces, MAC key, partition key and its algorithm, IV, wrap, unwrap, MAC sign and
// verify on both sides, and the releases), and the same messages (the 1048-byte challenge, the
// 44-byte response, the client MAC, the 8-byte reply and the server MAC) over an AF_UNIX
// SOCK_SEQPACKET pair between this thread and a client thread, both made anew per round trip as
// the host does. Both are timed by the wall clock from the start of the round trip until both
// sides are done; the CPU time of both sides is shown as well.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench_report.h"
#include "host/kovo_host.h"
#include "kovo_directory.h"
#include "lsm/lsm_proof.h"
#include "platform/provider_identifiers.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_client.h"

namespace {

constexpr uint32_t kMethod = 0x2B4;
constexpr uint32_t kChallengeSize = 1048;
constexpr uint32_t kResponseSize = 44;
constexpr uint32_t kReplySize = 8;
constexpr uint32_t kWrappedRoom = 1024;

// The identity with which this program's own provider client starts.
uintptr_t g_identity = reinterpret_cast<uintptr_t>(&g_identity);

LoginMethodFn g_server = nullptr;
LoginMethodFn g_client = nullptr;
uint32_t g_session = 0;

// Loads a module and finds one export under its tag; exits when it cannot.
void* module_entry(const char* file, const char* name, const char* tag) {
  const std::string path = std::string(KOVO_MODULES_DIR) + "/" + file;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module == nullptr ? nullptr : dlvsym(module, name, tag);
  if (entry == nullptr) {
    std::fprintf(stderr, "bench_login_proof: %s %s@%s: %s\n", file, name, tag, dlerror());
    std::exit(1);
  }
  return entry;
}

// The host login through both modules.
void BM_ProofExchangeModules(benchmark::State& state) {
  for (auto _ : state) {
    kovo_host::LoginOutcome out = kovo_host::login_run(g_session, g_session, g_server, g_client,
                                                       kovo_host::LoginMode::Threads);
    if (!out.success) {
      state.SkipWithError("the host login failed");
      break;
    }
  }
}
BENCHMARK(BM_ProofExchangeModules)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// ---- The floor -------------------------------------------------------------------------------

// Sends one message; false when it did not go out whole.
bool send_message(int fd, const void* data, size_t length) {
  return send(fd, data, length, 0) == static_cast<ssize_t>(length);
}

// Receives one message of exactly length bytes; false otherwise.
bool receive_message(int fd, void* data, size_t length) {
  return recv(fd, data, length, 0) == static_cast<ssize_t>(length);
}

// Reads a little-endian u32.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes a little-endian u32.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const KsrMechanism kHmac = {VEM_LSM_OID_HMAC_SHA1, nullptr, 0};

// The partition key object of a context; 0 or the provider's code.
int32_t partition_key(uint64_t context, uint64_t* key) {
  uint8_t buffer[VEM_LSM_PARTITION_BUFFER_LENGTH] = {};
  uint32_t length = sizeof buffer;
  return KSR_GetPartitionKey(context, 0, buffer, &length, key);
}

// Returns the wrapping algorithm that goes with a partition-key algorithm, or null.
const uint8_t* wrapping_for(const uint8_t* algorithm) {
  if (std::memcmp(algorithm, PEXA_OID_DES_CBC_PAD_IV8, PEXA_OID_LENGTH) == 0) {
    return PEXA_OID_DES_WRAP;
  }
  if (std::memcmp(algorithm, PEXA_OID_DES_EDE3_CBC_IV8, PEXA_OID_LENGTH) == 0) {
    return PEXA_OID_DES_EDE3_WRAP;
  }
  if (std::memcmp(algorithm, PEXA_OID_BRT_AES256CBCPad, PEXA_OID_LENGTH) == 0) {
    return PEXA_OID_BRT_AES256CBCPad;
  }
  return nullptr;
}

// The server side of the floor; true when the client's MAC verified and everything went out.
bool floor_server(int fd) {
  uint64_t context = 0, key = 0, partition = 0;
  uint8_t challenge[kChallengeSize] = {};
  uint8_t response[kResponseSize];
  uint8_t clientMac[VEM_LSM_MAC_LENGTH];
  uint8_t serverMac[VEM_LSM_MAC_LENGTH];
  uint8_t input[48];
  uint8_t algorithm[VEM_LSM_ALGORITHM_BUFFER_LENGTH] = {};
  uint8_t iv[VEM_LSM_WRAP_IV_LENGTH];
  KsrAttribute templates[3] = {
      {PEXA_ATTR_KEY_BITS, reinterpret_cast<void*>(KSR_ATTRIBUTE_NUMBER), VEM_LSM_MAC_KEY_BITS},
      {PEXA_ATTR_KEY_KIND, reinterpret_cast<void*>(KSR_ATTRIBUTE_NUMBER), VEM_LSM_MAC_KEY_KIND},
      {PEXA_ATTR_KEY_USAGE, reinterpret_cast<void*>(KSR_ATTRIBUTE_NUMBER),
       VEM_LSM_MAC_KEY_USAGE}};
  KsrAttribute attribute = {PEXA_ATTR_KEY_ALGORITHM, algorithm, sizeof algorithm};
  uint8_t providerStatus = 0;
  bool ok = KSR_CreateContext(0, &context) == 0 && KSR_GetRandom(context, challenge + 4, 16) == 0 &&
            KSR_GenerateKey(context, &kHmac, templates, 3, &providerStatus, &key, 0xFFFFFFFFu) == 0 &&
            partition_key(context, &partition) == 0 &&
            KSR_GetAttributeValue(context, partition, &attribute, 1) == 0 &&
            KSR_GetRandom(context, iv, sizeof iv) == 0;
  const uint8_t* wrapping = ok ? wrapping_for(algorithm) : nullptr;
  if (wrapping != nullptr) {
    VemLsmParameterBlock parameters = {};
    parameters.count = 1;
    parameters.entries[0] = KsrParameter{PEXA_PARAM_IV, VEM_LSM_WRAP_IV_LENGTH, iv};
    const KsrMechanism mechanism = {wrapping, &parameters, VEM_LSM_WRAP_PARAMETER_LENGTH};
    uint32_t wrappedLength = kWrappedRoom;
    ok = KSR_WrapKey(context, &mechanism, 0, nullptr, partition, key, challenge + 24,
                     &wrappedLength) == 0;
    put32(challenge + 20, wrappedLength);
  } else {
    ok = false;
  }
  ok = ok && send_message(fd, challenge, sizeof challenge) &&
       receive_message(fd, response, sizeof response) &&
       le32(response + 40) == VEM_LSM_MAC_LENGTH &&
       receive_message(fd, clientMac, sizeof clientMac);
  if (ok) {
    vem_lsm__proof_client_input(kMethod, challenge + 4, response + 20, input);
    ok = KSR_VerifyInit(context, &kHmac, key) == 0 &&
         KSR_Verify(context, input, sizeof input, clientMac, sizeof clientMac) == 0;
  }
  uint32_t macLength = sizeof serverMac;
  if (ok) {
    vem_lsm__proof_server_input(kMethod, challenge + 4, response + 20, input);
    ok = KSR_SignInit(context, &kHmac, key) == 0 &&
         KSR_Sign(context, input, sizeof input, serverMac, &macLength) == 0;
  }
  uint8_t reply[kReplySize] = {};
  put32(reply + 4, macLength);
  ok = ok && send_message(fd, reply, sizeof reply) && send_message(fd, serverMac, macLength);
  if (key != 0) KSR_DestroyObject(context, key);
  if (context != 0) KSR_DestroyContext(context);
  return ok;
}

// The client side of the floor; true when the server's MAC verified.
bool floor_client(int fd) {
  uint64_t context = 0, key = 0, partition = 0;
  uint8_t challenge[kChallengeSize];
  uint8_t response[kResponseSize] = {};
  uint8_t reply[kReplySize];
  uint8_t clientMac[VEM_LSM_MAC_LENGTH];
  uint8_t serverMac[VEM_LSM_MAC_LENGTH];
  uint8_t input[48];
  uint32_t macLength = sizeof clientMac;
  bool ok = receive_message(fd, challenge, sizeof challenge) && le32(challenge) == 0 &&
            le32(challenge + 20) <= kWrappedRoom && KSR_CreateContext(0, &context) == 0 &&
            partition_key(context, &partition) == 0 &&
            KSR_UnwrapKey(context, partition, challenge + 24, le32(challenge + 20), &key) == 0 &&
            KSR_GetRandom(context, response + 20, 16) == 0;
  if (ok) {
    vem_lsm__proof_client_input(kMethod, challenge + 4, response + 20, input);
    ok = KSR_SignInit(context, &kHmac, key) == 0 &&
         KSR_Sign(context, input, sizeof input, clientMac, &macLength) == 0;
  }
  put32(response + 40, macLength);
  ok = ok && send_message(fd, response, sizeof response) &&
       send_message(fd, clientMac, macLength) && receive_message(fd, reply, sizeof reply) &&
       le32(reply) == 0 && le32(reply + 4) == VEM_LSM_MAC_LENGTH &&
       receive_message(fd, serverMac, sizeof serverMac);
  if (ok) {
    vem_lsm__proof_server_input(kMethod, challenge + 4, response + 20, input);
    ok = KSR_VerifyInit(context, &kHmac, key) == 0 &&
         KSR_Verify(context, input, sizeof input, serverMac, sizeof serverMac) == 0;
  }
  if (key != 0) KSR_DestroyObject(context, key);
  if (context != 0) KSR_DestroyContext(context);
  return ok;
}

// The floor's round trip: a fresh socket pair and client thread, both sides, then the join.
void BM_ProofExchangeFloor(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
      state.SkipWithError("no socket pair");
      break;
    }
    bool clientOk = false;
    std::thread client([&] { clientOk = floor_client(fds[1]); });
    const bool serverOk = floor_server(fds[0]);
    client.join();
    close(fds[0]);
    close(fds[1]);
    if (!serverOk || !clientOk) {
      state.SkipWithError("the floor's exchange failed");
      break;
    }
  }
}
BENCHMARK(BM_ProofExchangeFloor)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Loads both modules, makes the authenticated session, runs both sides and prints the ratio.
int main(int argc, char** argv) {
  // No DNS host name while the server module loads: its set-up stops before the service
  // aliases, which the login does not use.
  kovo_directory_reset();
  kovo_directory_set_dns_host_name(nullptr);
  g_server = reinterpret_cast<LoginMethodFn>(module_entry("kerbsrv.so", "LSM000002B4",
                                                          "KERBSRV_1.0"));
  g_client = reinterpret_cast<LoginMethodFn>(module_entry("kerbcli.so", "LCM000002B4",
                                                          "KERBCLI_1.0"));
  g_session = kovo_host::session_create();
  const uint32_t authenticated = KOVO_LOGIN_STATE_AUTHENTICATED;
  if (!kovo_host::put_attribute(
          g_session, KOVO_ATTR_USER_IDENTITY_NUMBER,
          std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&authenticated),
                               reinterpret_cast<const uint8_t*>(&authenticated) + 4)) ||
      KSR_Init(&g_identity) != 0) {
    std::fprintf(stderr, "bench_login_proof: no session or no provider client\n");
    return 1;
  }
  kovo_bench::RatioReporter reporter;
  kovo_bench::run_all(argc, argv, &reporter);
  kovo_bench::print_ratio("proof exchange round trip, kerbsrv.so with kerbcli.so / floor:",
                          kovo_bench::ratio_of(reporter.time("BM_ProofExchangeModules/process_time/real_time"),
                                               reporter.time("BM_ProofExchangeFloor/process_time/real_time")),
                          kovo_bench::Goal::AtMost, 1.5);
  kovo_bench::print_comparison(
      "proof exchange, CPU of both sides, kerbsrv.so with kerbcli.so / floor:",
      kovo_bench::ratio_of(reporter.cpu("BM_ProofExchangeModules/process_time/real_time"),
                           reporter.cpu("BM_ProofExchangeFloor/process_time/real_time")),
      "the wall time is mostly the hand-offs between the two threads");
  benchmark::Shutdown();
  KSR_Shutdown();
  return 0;
}
