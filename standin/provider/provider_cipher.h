// The stand-in provider's content ciphers: the operations with a real implementation in
// provider_cipher.cpp (information records, one-shot encryption and decryption), seen where
// the operation table is generated. Internal to the stand-in.
#pragma once

#include "provider_call.h"

namespace provider_standin {

template <>
struct Implementation<&KSRX_GetAlgorithmInfo> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, const uint8_t* algorithm, KsrAlgorithmInfo* info);
};
template <>
struct Implementation<&KSRX_DataEncryptInit> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                     uint64_t key);
};
template <>
struct Implementation<&KSRX_Encrypt> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const uint8_t* data, uint32_t dataLength,
                     uint8_t* output, uint32_t* outputLength);
};
template <>
struct Implementation<&KSRX_DataDecryptInit> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const KsrMechanism* mechanism,
                     uint64_t key);
};
template <>
struct Implementation<&KSRX_Decrypt> {
  static constexpr bool real = true;
  static int32_t run(uint64_t client, uint64_t context, const uint8_t* data, uint32_t dataLength,
                     uint8_t* output, uint32_t* outputLength);
};

}  // namespace provider_standin
