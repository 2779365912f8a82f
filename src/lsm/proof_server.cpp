// The server side of the proof exchange: a fresh MAC key wrapped under the partition key goes
// out with a nonce; the client's MAC is verified and answered with the server's own.
#include "lsm/lsm_proof.h"
#include "provider/ksr_stub_table.h"
#include "toolkit/toolkit.h"

namespace {

// The server's messages and MAC input, cleared when the exchange is over.
struct ServerMessages {
  ProofChallenge challenge;
  ProofResponse response;
  uint8_t input[PROOF_MAC_INPUT_LENGTH];
};

// Runs the server's steps after MAF_Begin up to the first failure, which it leaves in the
// exchange's codes.
void serverSteps(ProofExchange* exchange, uint32_t methodId, ServerMessages* m) {
  uint64_t context = PROOF_NO_HANDLE;
  int32_t rc = KSR_CreateContext(0, &context);
  if (rc != 0) {
    exchange->resultCode = rc;
    return;
  }
  exchange->context = context;
  rc = KSR_GetRandom(context, m->challenge.serverNonce, PROOF_NONCE_LENGTH);
  if (rc == 0) {
    uint64_t key = PROOF_NO_HANDLE;
    rc = vem_lsm__generate_mac_key(context, &key);
    if (rc == 0) exchange->key = key;
  }
  if (rc == 0) {
    int32_t wrappedLength = static_cast<int32_t>(PROOF_WRAPPED_KEY_ROOM);
    rc = vem_lsm__wrap_key(context, exchange->key, m->challenge.wrappedKey, &wrappedLength);
    m->challenge.wrappedKeyLength = static_cast<uint32_t>(wrappedLength);
  }
  if (rc != 0) {
    exchange->resultCode = rc;
    return;
  }

  m->challenge.status = 0;
  uint64_t received = sizeof m->response;
  rc = MAF_WriteRead(exchange->handle, sizeof m->challenge, &m->challenge, &received,
                     &m->response);
  if (!vem_lsm__proof_received(exchange, rc, received, sizeof m->response, &m->response)) return;
  if (!vem_lsm__proof_receive_mac(exchange, m->response.macLength)) return;

  vem_lsm__proof_client_input(methodId, m->challenge.serverNonce, m->response.clientNonce,
                              m->input);
  rc = vem_lsm__mac_verify(context, exchange->key, PROOF_MAC_INPUT_LENGTH, m->input,
                           exchange->peerMacLength, exchange->peerMac);
  if (rc == 0) {
    vem_lsm__proof_server_input(methodId, m->challenge.serverNonce, m->response.clientNonce,
                                m->input);
    rc = vem_lsm__mac_sign(context, exchange->key, PROOF_MAC_INPUT_LENGTH, m->input,
                           &exchange->ownMacLength, &exchange->ownMac);
  }
  if (rc != 0) {
    exchange->resultCode = rc;
    return;
  }

  const ProofReply reply = {0, exchange->ownMacLength};
  rc = MAF_Write(exchange->handle, sizeof reply, &reply);
  exchange->sendStatus = false;
  if (rc == 0) rc = MAF_Write(exchange->handle, exchange->ownMacLength, exchange->ownMac);
  if (rc != 0) exchange->ioCode = rc;
}

// Runs the server's steps on messages of its own, cleared afterwards.
void runServer(ProofExchange* exchange, uint32_t methodId) {
  ServerMessages messages = {};
  serverSteps(exchange, methodId, &messages);
  Mem_Clear(&messages, sizeof messages);
}

}  // namespace

int32_t vem_lsm__server_proof_exchange(MethodHandle handle, uint32_t methodId) {
  ProofExchange exchange;
  (void)vem_lsm__proof_run(handle, methodId, runServer, &exchange);
  return exchange.ioCode;
}
