// The content cipher of sealing and unsealing: what the provider says about it, and the
// mechanism (zero IV, optional extra parameter) that starts an encryption or a decryption.
#include "lsm/lsm_keyseal.h"
#include "platform/provider.h"
#include "platform/provider_identifiers.h"
#include "provider/ksr_stub_table.h"

const uint8_t vem_lsm__zero_iv[1024] = {};

int32_t vem_lsm__content_cipher(const uint8_t* algorithm, VemLsmContentCipher* cipher) {
  *cipher = {};
  KsrAlgorithmInfo encryptAlgInfo = {};
  const int32_t rc = KSR_GetAlgorithmInfo(algorithm, &encryptAlgInfo);
  if (rc != 0) return rc;
  if (encryptAlgInfo.keyBits == 0 || encryptAlgInfo.blockLength == 0) {
    return VEM_LSM_ERR_NO_KEY_SIZE;
  }
  const uint32_t confounderLen = encryptAlgInfo.keyBits / 8;
  KEYSEAL_ASSERT(confounderLen != 0, "confounderLen != 0");
  cipher->blockLen = encryptAlgInfo.blockLength;
  cipher->confounderLen = confounderLen;
  return 0;
}

int32_t vem_lsm__start_content_cipher(uint64_t context, const uint8_t* algorithm,
                                      uint32_t blockLen, const uint8_t* extra,
                                      uint32_t extraLength, uint64_t key, bool encrypt) {
  KEYSEAL_ASSERT(blockLen <= sizeof(vem_lsm__zero_iv),
                 "encryptAlgInfo.blockLen <= sizeof(vem_lsm__zero_iv)");
  VemLsmParameterBlock parameters = {};
  parameters.entries[0] = {PEXA_PARAM_IV, blockLen, vem_lsm__zero_iv};
  parameters.count = 1;
  if (extra != nullptr) {
    parameters.entries[1] = {PEXA_PARAM_EXTRA, extraLength, extra};
    parameters.count = 2;
  }
  const KsrMechanism mechanism = {algorithm, &parameters, sizeof(parameters)};
  return encrypt ? KSR_DataEncryptInit(context, &mechanism, key)
                 : KSR_DataDecryptInit(context, &mechanism, key);
}
