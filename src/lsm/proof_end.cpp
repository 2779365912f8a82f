// The frame of an exchange on either side: MAF_Begin, the side's steps, and the end: the
// verdict, the status message that replaces the side's next message, MAF_End, and the release
// of everything the exchange made.
#include "lsm/lsm_proof.h"
#include "provider/ksr_stub_table.h"
#include "toolkit/toolkit.h"

namespace {

// Clears and releases a MAC block of the exchange, if there is one.
void releaseMac(uint8_t** mac, uint32_t* length) {
  if (*mac == nullptr) return;
  Mem_Clear(*mac, *length);
  MAF_Free(*mac);
  *mac = nullptr;
  *length = 0;
}

}  // namespace

int32_t vem_lsm__proof_end(ProofExchange* exchange) {
  const int32_t verdict = exchange->ioCode != 0 ? exchange->ioCode : exchange->resultCode;
  if (exchange->sendStatus) {
    const uint32_t status = static_cast<uint32_t>(verdict);
    (void)MAF_Write(exchange->handle, PROOF_STATUS_LENGTH, &status);  // not examined
  }
  (void)MAF_End(exchange->handle, static_cast<uint32_t>(verdict), nullptr, 0);
  releaseMac(&exchange->ownMac, &exchange->ownMacLength);
  releaseMac(&exchange->peerMac, &exchange->peerMacLength);
  if (exchange->key != PROOF_NO_HANDLE) {
    (void)KSR_DestroyObject(exchange->context, exchange->key);
    exchange->key = PROOF_NO_HANDLE;
  }
  if (exchange->context != PROOF_NO_HANDLE) {
    (void)KSR_DestroyContext(exchange->context);
    exchange->context = PROOF_NO_HANDLE;
  }
  return verdict;
}

int32_t vem_lsm__proof_run(MethodHandle handle, uint32_t methodId, ProofSteps steps,
                           ProofExchange* exchange) {
  *exchange = vem_lsm__proof_start(handle);
  const int32_t begun = MAF_Begin(handle);
  if (begun != 0) {
    exchange->ioCode = begun;
    return begun;
  }
  steps(exchange, methodId);
  return vem_lsm__proof_end(exchange);
}
