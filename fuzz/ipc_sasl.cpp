// Fuzzes both steps of an IPC External bind. Input: one byte with the authorization id's
// length (mod 64), one byte with the first token's length (mod 64), the authorization id, the
// first token, and the rest as the second token. Whatever the bytes, the mechanism must not
// crash, must leave no host block or directory context behind, and must hand out a list only
// with the status authenticated.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"
#include "ipc/ipc_sasl_external.h"

namespace {

// Runs one step and checks the outputs' shape; releases a handed-out list.
void runStep(uint32_t session, const char* authzid, const uint8_t* in, size_t size) {
  uint32_t outLength = 0;
  void* out = nullptr;
  uint32_t status = 0;
  const int32_t rc = ipcSaslExternal(session, authzid, static_cast<uint32_t>(size), in,
                                     &outLength, &out, &status);
  if (out != nullptr) {
    if (rc != 0 || outLength != sizeof(LoginMethodList) ||
        status != KOVO_TRANS_STATUS_AUTHENTICATED)
      std::abort();
    MAF_Free(out);
  } else if (outLength != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t authzidLength = data[0] % 64;
  const size_t firstLength = data[1] % 64;
  data += 2;
  size -= 2;
  if (authzidLength + firstLength > size) return 0;
  const std::string authzid(reinterpret_cast<const char*>(data), authzidLength);
  const uint8_t* first = data + authzidLength;
  const uint8_t* second = first + firstLength;
  const size_t secondLength = size - authzidLength - firstLength;

  const uint64_t live = kovo_host::alloc_stats().live;
  const uint32_t session = kovo_host::session_create();
  runStep(session, authzid.c_str(), first, firstLength);
  runStep(session, authzid.c_str(), second, secondLength);
  kovo_host::session_discard(session);
  kovo_host::reset();
  kovo_directory_clear_calls();
  kovo_directory_clear_traces();
  if (kovo_host::alloc_stats().live != live || kovo_directory_open_contexts() != 0) std::abort();
  return 0;
}
