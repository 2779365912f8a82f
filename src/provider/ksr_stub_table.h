// The provider call stubs: one row per provider operation with its stub name (KSR_<op>), its
// family (KSRX or SSLX), the position of the argument masked with the call counter (1 = first
// after the client handle) and its parameter list with the matching argument list. The stubs
// (ksr_stubs.cpp) and the stand-in provider's operations are generated from this one table.
// KSR_CreateContext has its own row kind: it can start the client itself first.
#pragma once

#include <cstdint>

#include "platform/provider.h"
#include "provider/provider_state.h"

// Removes the parentheses around a parameter or argument list of the table.
#define KSR_LIST(...) __VA_ARGS__

// KSR_STUB_TABLE(STUB, SELF_START_STUB) applies STUB(op, family, masked, (parameters),
// (arguments)) to every row, SELF_START_STUB to the KSR_CreateContext row. Parameters a1..aN
// are those of operations that no module calls; their meanings are the provider's.
#define KSR_STUB_TABLE(KSR_STUB, KSR_SELF_START_STUB) \
  KSR_STUB(LoadPFXCertificateWithPassword, KSRX, 5,                                            \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6, uint32_t a7,          \
       void* a8),                                                                              \
      (a1, a2, a3, a4, a5, a6, a7, a8))                                                        \
  KSR_STUB(LoadPFXPrivateKeyWithPassword, KSRX, 5,                                             \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(PKCS1_PublicEncrypt, SSLX, 2,                                                       \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(PKCS1_PrivateDecrypt, SSLX, 1,                                                      \
      (void* a1, void* a2, uint32_t a3, void* a4),                                             \
      (a1, a2, a3, a4))                                                                        \
  KSR_STUB(GetHandshakeHashes, SSLX, 1,                                                        \
      (void* a1, void* a2, uint32_t a3, void* a4, uint32_t a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(GenerateSessionID, SSLX, 2,                                                         \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(GenerateServerNonce, SSLX, 2,                                                       \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(GenerateClientNonce, SSLX, 2,                                                       \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(DestroySSLKeys, SSLX, 1,                                                            \
      (uint64_t a1),                                                                           \
      (a1))                                                                                    \
  KSR_STUB(ComputeKeys, SSLX, 1,                                                               \
      (void* a1, void* a2, uint32_t a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(CalcMAC, SSLX, 1,                                                                   \
      (void* a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(GetLocalCertificate, KSRX, 3,                                                       \
      (uint64_t a1, void* a2, void* a3, void* a4, uint32_t a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(GetCertificate, KSRX, 3,                                                            \
      (uint64_t a1, void* a2, void* a3, void* a4, uint32_t a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(LoadUnverifiedCertificate, KSRX, 7,                                                 \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(LoadSelfSignedCertificate, KSRX, 7,                                                 \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(LoadCertificate, KSRX, 8,                                                           \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7,       \
       void* a8),                                                                              \
      (a1, a2, a3, a4, a5, a6, a7, a8))                                                        \
  KSR_STUB(GenerateCertificateFromNSRequest, KSRX, 8,                                          \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7,       \
       void* a8, void* a9, uint32_t a10),                                                      \
      (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10))                                               \
  KSR_STUB(GenerateCertificateFromRequest, KSRX, 8,                                            \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7,       \
       void* a8, void* a9, uint32_t a10),                                                      \
      (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10))                                               \
  KSR_STUB(GenerateCertificate, KSRX, 8,                                                       \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7,       \
       void* a8, void* a9, uint32_t a10),                                                      \
      (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10))                                               \
  KSR_STUB(LoadRosterySessionKey, KSRX, 3,                                                     \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(UnwrapSessionKey, KSRX, 4,                                                          \
      (uint64_t a1, void* a2, uint32_t a3, void* a4),                                          \
      (a1, a2, a3, a4))                                                                        \
  KSR_STUB(UnwrapKey, KSRX, 5,                                                                 \
      (uint64_t context, uint64_t unwrappingKey, const uint8_t* wrapped,                       \
       uint32_t wrappedLength, uint64_t* key),                                                 \
      (context, unwrappingKey, wrapped, wrappedLength, key))                                   \
  KSR_STUB(UnwrapKeyWithInfo, KSRX, 5,                                                         \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(WrapKey, KSRX, 7,                                                                   \
      (uint64_t context, const KsrMechanism* mechanism, uint32_t reserved,                     \
       void* reservedPointer, uint64_t wrappingKey, uint64_t key, uint8_t* output,             \
       uint32_t* outputLength),                                                                \
      (context, mechanism, reserved, reservedPointer, wrappingKey, key, output, outputLength)) \
  KSR_STUB(KeyExchangePhase2, KSRX, 9,                                                         \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7,       \
       void* a8, void* a9, void* a10),                                                         \
      (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10))                                               \
  KSR_STUB(KeyExchangePhase1, KSRX, 4,                                                         \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, uint32_t a6),                   \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(GenerateKeyExchangeParameters, KSRX, 6,                                             \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7,          \
       uint32_t a8, void* a9),                                                                 \
      (a1, a2, a3, a4, a5, a6, a7, a8, a9))                                                    \
  KSR_STUB(GenerateKeyPair, KSRX, 6,                                                           \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7,          \
       uint32_t a8),                                                                           \
      (a1, a2, a3, a4, a5, a6, a7, a8))                                                        \
  KSR_STUB(GenerateKey, KSRX, 6,                                                               \
      (uint64_t context, const KsrMechanism* mechanism, KsrAttribute* templates,               \
       uint32_t count, uint8_t* status, uint64_t* key, uint32_t options),                      \
      (context, mechanism, templates, count, status, key, options))                            \
  KSR_STUB(pbeVerify, KSRX, 6,                                                                 \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(pbeSign, KSRX, 6,                                                                   \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(pbeUnshroudPrivateKey, KSRX, 8,                                                     \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, uint32_t a7,       \
       void* a8),                                                                              \
      (a1, a2, a3, a4, a5, a6, a7, a8))                                                        \
  KSR_STUB(pbeShroudPrivateKey, KSRX, 5,                                                       \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(pbeDecrypt, KSRX, 6,                                                                \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(pbeEncrypt, KSRX, 6,                                                                \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, uint32_t a5, void* a6, void* a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(PacketReSign, KSRX, 5,                                                              \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(PacketReplySign, KSRX, 5,                                                           \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(PacketSign, KSRX, 5,                                                                \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(PacketSignInit, KSRX, 2,                                                            \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(VerifyRecoverRestart, KSRX, 1,                                                      \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(VerifyRecover, KSRX, 4,                                                             \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(VerifyRecoverInit, KSRX, 2,                                                         \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(VerifyRestart, KSRX, 1,                                                             \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(VerifyFinal, KSRX, 2,                                                               \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(VerifyUpdate, KSRX, 2,                                                              \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(Verify, KSRX, 4,                                                                    \
      (uint64_t context, const uint8_t* data, uint32_t dataLength, const uint8_t* signature,   \
       uint32_t signatureLength),                                                              \
      (context, data, dataLength, signature, signatureLength))                                 \
  KSR_STUB(VerifyInit, KSRX, 2,                                                                \
      (uint64_t context, const KsrMechanism* mechanism, uint64_t key),                         \
      (context, mechanism, key))                                                               \
  KSR_STUB(SignRecoverRestart, KSRX, 1,                                                        \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(SignRecover, KSRX, 4,                                                               \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(SignRecoverInit, KSRX, 2,                                                           \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(SignRestart, KSRX, 1,                                                               \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(SignFinal, KSRX, 2,                                                                 \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(SignUpdate, KSRX, 2,                                                                \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(Sign, KSRX, 4,                                                                      \
      (uint64_t context, const uint8_t* data, uint32_t dataLength, uint8_t* signature,         \
       uint32_t* signatureLength),                                                             \
      (context, data, dataLength, signature, signatureLength))                                 \
  KSR_STUB(SignInit, KSRX, 2,                                                                  \
      (uint64_t context, const KsrMechanism* mechanism, uint64_t key),                         \
      (context, mechanism, key))                                                               \
  KSR_STUB(DigestRestart, KSRX, 1,                                                             \
      (uint64_t a1),                                                                           \
      (a1))                                                                                    \
  KSR_STUB(DigestFinal, KSRX, 2,                                                               \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(DigestUpdate, KSRX, 2,                                                              \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(Digest, KSRX, 4,                                                                    \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(DigestInit, KSRX, 2,                                                                \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(DeObfuscate, KSRX, 5,                                                               \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(Obfuscate, KSRX, 5,                                                                 \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5, void* a6),                      \
      (a1, a2, a3, a4, a5, a6))                                                                \
  KSR_STUB(DecryptUpdate, KSRX, 4,                                                             \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(DecryptRestart, KSRX, 1,                                                            \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(DecryptFinal, KSRX, 2,                                                              \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(Decrypt, KSRX, 4,                                                                   \
      (uint64_t context, const uint8_t* data, uint32_t dataLength, uint8_t* output,            \
       uint32_t* outputLength),                                                                \
      (context, data, dataLength, output, outputLength))                                       \
  KSR_STUB(DataDecryptInit, KSRX, 2,                                                           \
      (uint64_t context, const KsrMechanism* mechanism, uint64_t key),                         \
      (context, mechanism, key))                                                               \
  KSR_STUB(EncryptUpdate, KSRX, 4,                                                             \
      (uint64_t a1, void* a2, uint32_t a3, void* a4, void* a5),                                \
      (a1, a2, a3, a4, a5))                                                                    \
  KSR_STUB(EncryptRestart, KSRX, 1,                                                            \
      (uint64_t a1, void* a2),                                                                 \
      (a1, a2))                                                                                \
  KSR_STUB(EncryptFinal, KSRX, 2,                                                              \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(Encrypt, KSRX, 4,                                                                   \
      (uint64_t context, const uint8_t* data, uint32_t dataLength, uint8_t* output,            \
       uint32_t* outputLength),                                                                \
      (context, data, dataLength, output, outputLength))                                       \
  KSR_STUB(ExtractKey, KSRX, 3,                                                                \
      (uint64_t a1, void* a2, void* a3, void* a4),                                             \
      (a1, a2, a3, a4))                                                                        \
  KSR_STUB(InjectKey, KSRX, 2,                                                                 \
      (uint64_t a1, void* a2, void* a3, uint32_t a4),                                          \
      (a1, a2, a3, a4))                                                                        \
  KSR_STUB(DataEncryptInit, KSRX, 2,                                                           \
      (uint64_t context, const KsrMechanism* mechanism, uint64_t key),                         \
      (context, mechanism, key))                                                               \
  KSR_STUB(GetMoreAlgorithmInfo, KSRX, 2,                                                      \
      (uint64_t a1, void* a2, void* a3, uint32_t a4),                                          \
      (a1, a2, a3, a4))                                                                        \
  KSR_STUB(GetAlgorithmList, KSRX, 1,                                                          \
      (void* a1, void* a2),                                                                    \
      (a1, a2))                                                                                \
  KSR_STUB(GetAlgorithmInfo, KSRX, 2,                                                          \
      (const uint8_t* algorithm, KsrAlgorithmInfo* info),                                      \
      (algorithm, info))                                                                       \
  KSR_STUB(SetAttributeValue, KSRX, 3,                                                         \
      (uint64_t a1, void* a2, void* a3, void* a4),                                             \
      (a1, a2, a3, a4))                                                                        \
  KSR_STUB(SetNewIV, KSRX, 2,                                                                  \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(GetAttributeValue, KSRX, 3,                                                         \
      (uint64_t context, uint64_t object, KsrAttribute* templates, uint32_t count),            \
      (context, object, templates, count))                                                     \
  KSR_STUB(FindObjectsInit, KSRX, 2,                                                           \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(FindObjects, KSRX, 2,                                                               \
      (uint64_t a1, void* a2, void* a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(DestroyObject, KSRX, 1,                                                             \
      (uint64_t context, uint64_t object),                                                     \
      (context, object))                                                                       \
  KSR_STUB(DestroyContext, KSRX, 1,                                                            \
      (uint64_t context),                                                                      \
      (context))                                                                               \
  KSR_SELF_START_STUB(CreateContext, KSRX, 2,                                                  \
      (uint32_t flags, uint64_t* context),                                                     \
      (flags, context))                                                                        \
  KSR_STUB(GetRandom, KSRX, 2,                                                                 \
      (uint64_t context, uint8_t* buffer, uint32_t length),                                    \
      (context, buffer, length))                                                               \
  KSR_STUB(GetPolicyInfo, KSRX, 3,                                                             \
      (uint64_t a1, void* a2, void* a3, void* a4, uint32_t a5, void* a6, uint32_t a7),         \
      (a1, a2, a3, a4, a5, a6, a7))                                                            \
  KSR_STUB(GetPartitionKey, KSRX, 5,                                                           \
      (uint64_t context, uint32_t reserved, uint8_t* buffer, uint32_t* bufferLength,           \
       uint64_t* key),                                                                         \
      (context, reserved, buffer, bufferLength, key))                                          \
  KSR_STUB(GetKMStrength, KSRX, 1,                                                             \
      (void* a1),                                                                              \
      (a1))                                                                                    \
  KSR_STUB(GetInfo, KSRX, 1,                                                                   \
      (void* a1, void* a2, uint32_t a3),                                                       \
      (a1, a2, a3))                                                                            \
  KSR_STUB(SetGlobalInfo, KSRX, 1,                                                             \
      (uint32_t a1, void* a2, uint32_t a3),                                                    \
      (a1, a2, a3))

// Declares one stub: same arguments as its provider operation, less the client handle.
#define KSR_DECLARE_STUB(op, family, masked, parameters, arguments) int32_t KSR_##op parameters;
// Both row kinds get the same macro because KSR_CreateContext differs from the others in how its
// stub behaves, not in how it is declared. The family, masked and arguments columns are dropped
// here, so changing them leaves the prototypes as they are, while changing a parameter list
// changes the prototype. The list carries its own parentheses and is placed straight after the
// pasted name: the GetRandom row becomes int32_t KSR_GetRandom(uint64_t context, uint8_t* buffer,
// uint32_t length); with the semicolon supplied by the macro, which is why none follows this line.
KSR_STUB_TABLE(KSR_DECLARE_STUB, KSR_DECLARE_STUB)
#undef KSR_DECLARE_STUB

// Raises the session's call counter (wrapping at 2^32) and XORs the width bytes at bytes with
// the new counter's bytes (little-endian, repeated every 4 bytes); returns width, or 0 (nothing
// changed) for a null session or bytes pointer or a width of 0.
uint32_t Session_MaskArgument(ProviderSession* session, void* bytes, uint32_t width);

// Returns KSR_ERR_BAD_ARGUMENTS when flags is not 0, else 0.
int32_t KSR_CheckNoFlags(int32_t flags);
// Returns KSR_ERR_FAILURE.
int32_t KSR_Fail();
