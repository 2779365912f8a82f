// Receiving the exchange's messages and MACs from the peer: a failed, short or status message
// ends the exchange without a status of our own.
#include "lsm/lsm_proof.h"
#include "common/byte_cursor.h"

namespace {

// Reads the status word (u32, little-endian) at the start of a received message; false when
// fewer than 4 bytes arrived.
bool readStatus(const void* message, uint64_t received, uint32_t* status) {
  ByteCursor cursor = Cursor_Make(static_cast<const uint8_t*>(message), received);
  uint32_t value = 0;
  for (uint32_t i = 0; i < PROOF_STATUS_LENGTH; ++i) {
    uint8_t byte = 0;
    if (!Cursor_Take(&cursor, &byte)) return false;
    value |= static_cast<uint32_t>(byte) << (8 * i);
  }
  *status = value;
  return true;
}

}  // namespace

ProofExchange vem_lsm__proof_start(MethodHandle handle) {
  ProofExchange exchange = {};
  exchange.handle = handle;
  exchange.sendStatus = true;
  exchange.context = PROOF_NO_HANDLE;
  exchange.key = PROOF_NO_HANDLE;
  return exchange;
}

bool vem_lsm__proof_received(ProofExchange* exchange, int32_t channelCode, uint64_t received,
                             uint64_t size, const void* message) {
  uint32_t status = 0;
  if (channelCode != 0) {
    exchange->ioCode = channelCode;
  } else if (!readStatus(message, received, &status)) {
    exchange->ioCode = KOVO_ERR_BAD_LENGTH;
  } else if (status != 0) {
    exchange->resultCode = static_cast<int32_t>(status);
  } else if (received < size) {
    exchange->ioCode = KOVO_ERR_BAD_LENGTH;
  } else {
    return true;
  }
  exchange->sendStatus = false;
  return false;
}

bool vem_lsm__proof_receive_mac(ProofExchange* exchange, uint32_t announced) {
  if (announced < PROOF_MAC_MIN_LENGTH || announced > PROOF_MAC_ROOM) {
    exchange->ioCode = KOVO_ERR_BAD_LENGTH;
    exchange->sendStatus = false;
    return false;
  }
  exchange->peerMac = static_cast<uint8_t*>(MAF_Malloc(announced));
  if (exchange->peerMac == nullptr) {
    exchange->resultCode = KOVO_ERR_NO_MEMORY;
    return false;
  }
  exchange->peerMacLength = announced;
  uint64_t length = announced;
  const int32_t rc = MAF_Read(exchange->handle, &length, exchange->peerMac);
  if (rc != 0) {
    exchange->ioCode = rc;
  } else if (length < announced) {
    exchange->ioCode = KOVO_ERR_BAD_LENGTH;
  } else {
    return true;
  }
  exchange->sendStatus = false;
  return false;
}
