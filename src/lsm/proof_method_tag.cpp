// The methodTag that both MACs of the exchange cover, and the two MAC inputs built from it
// and the nonces.
#include <cstring>

#include "lsm/lsm_proof.h"

namespace {

// The fixed part of every methodTag (bytes 4 to 15), the same in every module on both sides.
constexpr uint8_t kMethodTagConstant[PROOF_TAG_LENGTH - 4] = {0x4B, 0x4F, 0x56, 0x4F, 0x2D, 0x50,
                                                              0x52, 0x4F, 0x4F, 0x46, 0x01, 0x00};

// Writes the three 16-byte blocks a, b, c one after the other into input.
void joinBlocks(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* input) {
  std::memcpy(input, a, 16);
  std::memcpy(input + 16, b, 16);
  std::memcpy(input + 32, c, 16);
}

}  // namespace

void vem_lsm__proof_method_tag(uint32_t methodId, uint8_t* tag) {
  for (uint32_t i = 0; i < 4; ++i) tag[i] = static_cast<uint8_t>(methodId >> (8 * i));
  std::memcpy(tag + 4, kMethodTagConstant, sizeof kMethodTagConstant);
}

void vem_lsm__proof_client_input(uint32_t methodId, const uint8_t* serverNonce,
                                 const uint8_t* clientNonce, uint8_t* input) {
  uint8_t tag[PROOF_TAG_LENGTH];
  vem_lsm__proof_method_tag(methodId, tag);
  joinBlocks(tag, serverNonce, clientNonce, input);
}

void vem_lsm__proof_server_input(uint32_t methodId, const uint8_t* serverNonce,
                                 const uint8_t* clientNonce, uint8_t* input) {
  uint8_t tag[PROOF_TAG_LENGTH];
  vem_lsm__proof_method_tag(methodId, tag);
  joinBlocks(clientNonce, serverNonce, tag, input);
}
