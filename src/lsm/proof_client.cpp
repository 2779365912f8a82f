// The client side of the proof exchange: the server's MAC key is unwrapped under this side's
// partition key, proven with a MAC over both nonces, and the server's MAC is verified.
#include "lsm/lsm_proof.h"
#include "provider/ksr_stub_table.h"
#include "toolkit/toolkit.h"

namespace {

// The client's messages and MAC input, cleared when the exchange is over.
struct ClientMessages {
  ProofChallenge challenge;
  ProofResponse response;
  ProofReply reply;
  uint8_t input[PROOF_MAC_INPUT_LENGTH];
};

// Runs the client's steps up to and including its ProofResponse; returns whether it went out.
bool sendResponse(ProofExchange* exchange, uint32_t methodId, ClientMessages* m) {
  uint64_t received = sizeof m->challenge;
  int32_t rc = MAF_Read(exchange->handle, &received, &m->challenge);
  if (!vem_lsm__proof_received(exchange, rc, received, sizeof m->challenge, &m->challenge)) {
    return false;
  }
  // A length beyond the wrapped-key area would have the provider read past it.
  if (m->challenge.wrappedKeyLength > PROOF_WRAPPED_KEY_ROOM) {
    exchange->resultCode = KOVO_ERR_BAD_LENGTH;
    return false;
  }

  uint64_t context = PROOF_NO_HANDLE;
  rc = KSR_CreateContext(0, &context);
  if (rc != 0) {
    exchange->resultCode = rc;
    return false;
  }
  exchange->context = context;
  uint64_t key = PROOF_NO_HANDLE;
  rc = vem_lsm__unwrap_key(context, m->challenge.wrappedKey, m->challenge.wrappedKeyLength, &key);
  if (rc == 0) {
    exchange->key = key;
    rc = KSR_GetRandom(context, m->response.clientNonce, PROOF_NONCE_LENGTH);
  }
  if (rc == 0) {
    vem_lsm__proof_client_input(methodId, m->challenge.serverNonce, m->response.clientNonce,
                                m->input);
    rc = vem_lsm__mac_sign(context, key, PROOF_MAC_INPUT_LENGTH, m->input, &m->response.macLength,
                           &exchange->ownMac);
    exchange->ownMacLength = m->response.macLength;
  }
  if (rc != 0) {
    exchange->resultCode = rc;
    return false;
  }

  m->response.status = 0;
  Mem_Clear(m->response.reserved, sizeof m->response.reserved);
  Mem_Clear(m->response.reserved2, sizeof m->response.reserved2);
  rc = MAF_Write(exchange->handle, sizeof m->response, &m->response);
  // From here on no status replaces anything: the response has gone out (or the channel failed).
  exchange->sendStatus = false;
  if (rc != 0) {
    exchange->ioCode = rc;
    return false;
  }
  return true;
}

// Sends the client MAC, receives the reply and the server MAC and verifies it; leaves the
// outcome in the exchange's codes.
void checkServer(ProofExchange* exchange, uint32_t methodId, ClientMessages* m) {
  uint64_t received = sizeof m->reply;
  const int32_t rc = MAF_WriteRead(exchange->handle, exchange->ownMacLength, exchange->ownMac,
                                   &received, &m->reply);
  if (!vem_lsm__proof_received(exchange, rc, received, sizeof m->reply, &m->reply)) return;
  if (!vem_lsm__proof_receive_mac(exchange, m->reply.macLength)) return;
  vem_lsm__proof_server_input(methodId, m->challenge.serverNonce, m->response.clientNonce,
                              m->input);
  exchange->resultCode =
      vem_lsm__mac_verify(exchange->context, exchange->key, PROOF_MAC_INPUT_LENGTH, m->input,
                          exchange->peerMacLength, exchange->peerMac);
}

// Runs the client's steps on messages of its own, cleared afterwards.
void runClient(ProofExchange* exchange, uint32_t methodId) {
  ClientMessages messages = {};
  if (sendResponse(exchange, methodId, &messages)) checkServer(exchange, methodId, &messages);
  Mem_Clear(&messages, sizeof messages);
}

}  // namespace

int32_t vem_lsm__client_proof_exchange(MethodHandle handle, uint32_t methodId) {
  ProofExchange exchange;
  return vem_lsm__proof_run(handle, methodId, runClient, &exchange);
}
