// Fuzzes the first accept token of a bind, for the Kerberos and the SPNEGO mechanism: each
// input opens a fresh session of each, goes in as the client's first token and, when the
// mechanism asks to continue, once more as the second. No forged token may complete a context
// or authenticate; a refused token leaves the session accepting; every result is a clear host
// code; the discarded session leaves no host block or directory context behind.
#include <cstdint>

#include "gss_sasl_support.h"
#include "host/kovo_host.h"

namespace {

using gss_fuzz::fail;

// Inputs beyond this size add nothing to the token parsing.
constexpr size_t kMaxInput = 16384;

// Runs one accept step of the session and checks that it stayed in the accepting state.
void acceptStep(uint32_t id, uint32_t methodId, const uint8_t* data, size_t size,
                gss_fuzz::StepResult* result) {
  *result = gss_fuzz::step(id, methodId, data, size);
  const GssLsmContext* context = gss_fuzz::record(id, methodId);
  if ((result->status & KOVO_TRANS_STATUS_AUTHENTICATED) != 0 ||
      (result->rc == 0 && result->status != KOVO_TRANS_STATUS_CONT) ||
      context->state != SASL_STATE_AUTHNEG) {
    fail(id, "a forged token of %zu bytes for method 0x%x: rc %d status 0x%x state %d", size,
         methodId, result->rc, result->status, context->state);
  }
}

// Runs the input through a fresh session of one mechanism.
void fresh(uint32_t methodId, const uint8_t* data, size_t size) {
  const uint64_t live = gss_fuzz::liveBlocks();
  const uint32_t id = kovo_host::session_create();
  kovo_host::session_set_mechanism(id, methodId);
  gss_fuzz::StepResult first;
  acceptStep(id, methodId, data, size, &first);
  if (first.rc == 0) {
    gss_fuzz::StepResult second;
    acceptStep(id, methodId, data, size, &second);
  }
  kovo_host::session_discard(id);
  gss_fuzz::endInput(live);
  // No session is left: the host's records of this one can go.
  kovo_host::reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gss_fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gss_fuzz::setUp();
  if (size > kMaxInput) return 0;
  fresh(METHOD_KERBEROS, data, size);
  fresh(METHOD_SPNEGO, data, size);
  return 0;
}
