// The Pexa cryptographic provider as the modules call it: the start and stop of a client
// (KSRX_Authenticate, KSRX_Authenticate2, KSRX_Goodbye), every operation behind the provider
// call stubs (the KSRX_ and SSLX_ families), the records those operations take and the
// provider's codes. The functions live in the host process and are resolved when a module is
// loaded. Every operation takes the client handle first; one argument of each arrives masked
// with the client's call counter, and the provider releases the client's call mutex before it
// returns (except when it answers KSR_ERR_CLIENT_DOWN).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// Marks a provider function: visible from the library that provides it, undefined in a module.
#define KOVO_PROVIDER_API __attribute__((visibility("default")))

extern "C" {

// ---- Codes --------------------------------------------------------------------------------

inline constexpr int32_t KSR_ERR_FAILURE = -1400;        // general failure
inline constexpr int32_t KSR_ERR_LOCAL_FAILURE = -1409;  // a local failure of the client
inline constexpr int32_t KSR_ERR_BAD_ARGUMENTS = -1422;  // bad arguments or a malformed answer
inline constexpr int32_t KSR_ERR_NO_MEMORY = -1431;      // allocation failure
inline constexpr int32_t KSR_ERR_CLIENT_DOWN = -1496;    // the client is not up (or not known)
inline constexpr int32_t KSR_ERR_NOT_GENUINE = -1497;    // a signature or challenge check failed
inline constexpr int32_t KSR_ERR_REFUSED = -1498;        // the provider refused the client's start
inline constexpr int32_t KSR_ERR_BAD_ROOTS = -1499;      // an embedded certificate is malformed

// ---- Client start -------------------------------------------------------------------------

// The handshake version the client passes to KSRX_Authenticate and its challenge size.
inline constexpr uint32_t KSR_HANDSHAKE_VERSION = 0x20000;
inline constexpr uint32_t KSR_CHALLENGE_SIZE = 16;

// Authenticates the provider to a new client: the provider keeps the call mutex's address and
// answers the 16-byte challenge into answer (its size in *answerLength, the answer's length on
// return); returns 0 or a provider code.
KOVO_PROVIDER_API int32_t KSRX_Authenticate(uint64_t clientHandle, pthread_mutex_t* callMutex,
                                            uint32_t version, const uint8_t* challenge,
                                            uint8_t* answer, uint64_t* answerLength);
// The same start with one more 32-bit value; returns 0 or a provider code.
KOVO_PROVIDER_API int32_t KSRX_Authenticate2(uint64_t clientHandle, pthread_mutex_t* callMutex,
                                             uint32_t version, const uint8_t* challenge,
                                             uint8_t* answer, uint64_t* answerLength,
                                             uint32_t extra);
// Lets go of a client; returns 0 or a provider code (the client does not examine it).
KOVO_PROVIDER_API int32_t KSRX_Goodbye(uint64_t clientHandle);

// ---- Records the operations take ----------------------------------------------------------

// A mechanism: an algorithm identifier (a DER object identifier, tag 6 included) and an
// optional parameter block (a u64 count, then that many KsrParameter entries).
struct KsrMechanism {
  const uint8_t* algorithm;
  void* parameters;          // null when there is none
  uint32_t parameterLength;  // 0 when there is none
};
static_assert(sizeof(KsrMechanism) == 24);
static_assert(offsetof(KsrMechanism, algorithm) == 0);
static_assert(offsetof(KsrMechanism, parameters) == 8);
static_assert(offsetof(KsrMechanism, parameterLength) == 16);

// One entry of a mechanism's parameter block.
struct KsrParameter {
  uint32_t type;
  uint32_t length;
  const void* value;
};
static_assert(sizeof(KsrParameter) == 16);
static_assert(offsetof(KsrParameter, type) == 0);
static_assert(offsetof(KsrParameter, length) == 4);
static_assert(offsetof(KsrParameter, value) == 8);

// A parameter block as the modules build it: a u64 count and room for up to three entries.
struct VemLsmParameterBlock {
  uint64_t count;
  KsrParameter entries[3];
};
static_assert(sizeof(VemLsmParameterBlock) == 56);
static_assert(offsetof(VemLsmParameterBlock, entries) == 8);

// An attribute template: a type and a value buffer with its length, or, for a number, the
// marker KSR_ATTRIBUTE_NUMBER in value and the number in length.
struct KsrAttribute {
  uint32_t type;
  void* value;
  uint32_t length;
};
static_assert(sizeof(KsrAttribute) == 24);
static_assert(offsetof(KsrAttribute, type) == 0);
static_assert(offsetof(KsrAttribute, value) == 8);
static_assert(offsetof(KsrAttribute, length) == 16);

// The value word of a numeric attribute template.
inline constexpr uintptr_t KSR_ATTRIBUTE_NUMBER = 1;

// The provider's information record of an algorithm (KSRX_GetAlgorithmInfo).
struct KsrAlgorithmInfo {
  uint32_t blockLength;       // the cipher's block length in bytes
  uint32_t identifierLength;  // length of the algorithm identifier's DER encoding
  uint32_t keyBits;           // the key size in bits
};
static_assert(sizeof(KsrAlgorithmInfo) == 12);
static_assert(offsetof(KsrAlgorithmInfo, blockLength) == 0);
static_assert(offsetof(KsrAlgorithmInfo, identifierLength) == 4);
static_assert(offsetof(KsrAlgorithmInfo, keyBits) == 8);

// ---- Operations the modules call ----------------------------------------------------------

// Opens a provider context; its handle goes to *context.
KOVO_PROVIDER_API int32_t KSRX_CreateContext(uint64_t clientHandle, uint32_t flags,
                                             uint64_t* context);
// Releases a context and every object in it.
KOVO_PROVIDER_API int32_t KSRX_DestroyContext(uint64_t clientHandle, uint64_t context);
// Releases one object of a context.
KOVO_PROVIDER_API int32_t KSRX_DestroyObject(uint64_t clientHandle, uint64_t context,
                                             uint64_t object);
// Fills length bytes of buffer with random bytes.
KOVO_PROVIDER_API int32_t KSRX_GetRandom(uint64_t clientHandle, uint64_t context, uint8_t* buffer,
                                         uint32_t length);
// Puts the handle of the partition key object into *key (the buffer and its length, in and
// out, are the provider's).
KOVO_PROVIDER_API int32_t KSRX_GetPartitionKey(uint64_t clientHandle, uint64_t context,
                                               uint32_t reserved, uint8_t* buffer,
                                               uint32_t* bufferLength, uint64_t* key);
// Copies the values of an object's attributes into the templates' buffers.
KOVO_PROVIDER_API int32_t KSRX_GetAttributeValue(uint64_t clientHandle, uint64_t context,
                                                 uint64_t object, KsrAttribute* templates,
                                                 uint32_t count);
// Wraps key under wrappingKey into output (capacity in *outputLength, length on return).
KOVO_PROVIDER_API int32_t KSRX_WrapKey(uint64_t clientHandle, uint64_t context,
                                       const KsrMechanism* mechanism, uint32_t reserved,
                                       void* reservedPointer, uint64_t wrappingKey, uint64_t key,
                                       uint8_t* output, uint32_t* outputLength);
// Unwraps wrapped under unwrappingKey into a new key object; its handle goes to *key.
KOVO_PROVIDER_API int32_t KSRX_UnwrapKey(uint64_t clientHandle, uint64_t context,
                                         uint64_t unwrappingKey, const uint8_t* wrapped,
                                         uint32_t wrappedLength, uint64_t* key);
// Generates a key object for the mechanism with the templates' attributes; its handle goes to *key.
KOVO_PROVIDER_API int32_t KSRX_GenerateKey(uint64_t clientHandle, uint64_t context,
                                           const KsrMechanism* mechanism, KsrAttribute* templates,
                                           uint32_t count, uint8_t* status, uint64_t* key,
                                           uint32_t options);
// Starts a signature (a MAC for HMAC-SHA1) with the mechanism and key.
KOVO_PROVIDER_API int32_t KSRX_SignInit(uint64_t clientHandle, uint64_t context,
                                        const KsrMechanism* mechanism, uint64_t key);
// Signs data into signature (room in *signatureLength, length on return).
KOVO_PROVIDER_API int32_t KSRX_Sign(uint64_t clientHandle, uint64_t context, const uint8_t* data,
                                    uint32_t dataLength, uint8_t* signature,
                                    uint32_t* signatureLength);
// Starts a verification with the mechanism and key.
KOVO_PROVIDER_API int32_t KSRX_VerifyInit(uint64_t clientHandle, uint64_t context,
                                          const KsrMechanism* mechanism, uint64_t key);
// Verifies signature over data; 0 exactly when it matches.
KOVO_PROVIDER_API int32_t KSRX_Verify(uint64_t clientHandle, uint64_t context, const uint8_t* data,
                                      uint32_t dataLength, const uint8_t* signature,
                                      uint32_t signatureLength);
// Fills the information record of an algorithm identifier.
KOVO_PROVIDER_API int32_t KSRX_GetAlgorithmInfo(uint64_t clientHandle, const uint8_t* algorithm,
                                                KsrAlgorithmInfo* info);
// Starts an encryption with the mechanism and key.
KOVO_PROVIDER_API int32_t KSRX_DataEncryptInit(uint64_t clientHandle, uint64_t context,
                                               const KsrMechanism* mechanism, uint64_t key);
// Encrypts data into output (room in *outputLength, length on return).
KOVO_PROVIDER_API int32_t KSRX_Encrypt(uint64_t clientHandle, uint64_t context, const uint8_t* data,
                                       uint32_t dataLength, uint8_t* output,
                                       uint32_t* outputLength);
// Starts a decryption with the mechanism and key.
KOVO_PROVIDER_API int32_t KSRX_DataDecryptInit(uint64_t clientHandle, uint64_t context,
                                               const KsrMechanism* mechanism, uint64_t key);
// Decrypts data into output (room in *outputLength, length on return).
KOVO_PROVIDER_API int32_t KSRX_Decrypt(uint64_t clientHandle, uint64_t context, const uint8_t* data,
                                       uint32_t dataLength, uint8_t* output,
                                       uint32_t* outputLength);

// ---- Operations no module calls (their arguments' meanings are the provider's) ----------

KOVO_PROVIDER_API int32_t KSRX_LoadPFXCertificateWithPassword(uint64_t clientHandle, uint64_t a1,
                                                              void* a2, uint32_t a3, void* a4,
                                                              void* a5, void* a6, uint32_t a7,
                                                              void* a8);
KOVO_PROVIDER_API int32_t KSRX_LoadPFXPrivateKeyWithPassword(uint64_t clientHandle, uint64_t a1,
                                                             void* a2, uint32_t a3, void* a4,
                                                             void* a5, void* a6);
KOVO_PROVIDER_API int32_t SSLX_PKCS1_PublicEncrypt(uint64_t clientHandle, uint64_t a1, void* a2,
                                                   void* a3);
KOVO_PROVIDER_API int32_t SSLX_PKCS1_PrivateDecrypt(uint64_t clientHandle, void* a1, void* a2,
                                                    uint32_t a3, void* a4);
KOVO_PROVIDER_API int32_t SSLX_GetHandshakeHashes(uint64_t clientHandle, void* a1, void* a2,
                                                  uint32_t a3, void* a4, uint32_t a5);
KOVO_PROVIDER_API int32_t SSLX_GenerateSessionID(uint64_t clientHandle, uint64_t a1, void* a2,
                                                 void* a3);
KOVO_PROVIDER_API int32_t SSLX_GenerateServerNonce(uint64_t clientHandle, uint64_t a1, void* a2,
                                                   void* a3);
KOVO_PROVIDER_API int32_t SSLX_GenerateClientNonce(uint64_t clientHandle, uint64_t a1, void* a2,
                                                   void* a3);
KOVO_PROVIDER_API int32_t SSLX_DestroySSLKeys(uint64_t clientHandle, uint64_t a1);
KOVO_PROVIDER_API int32_t SSLX_ComputeKeys(uint64_t clientHandle, void* a1, void* a2, uint32_t a3);
KOVO_PROVIDER_API int32_t SSLX_CalcMAC(uint64_t clientHandle, void* a1, void* a2, uint32_t a3,
                                       void* a4, uint32_t a5, void* a6, uint32_t a7);
KOVO_PROVIDER_API int32_t KSRX_GetLocalCertificate(uint64_t clientHandle, uint64_t a1, void* a2,
                                                   void* a3, void* a4, uint32_t a5);
KOVO_PROVIDER_API int32_t KSRX_GetCertificate(uint64_t clientHandle, uint64_t a1, void* a2,
                                              void* a3, void* a4, uint32_t a5);
KOVO_PROVIDER_API int32_t KSRX_LoadUnverifiedCertificate(uint64_t clientHandle, uint64_t a1,
                                                         void* a2, uint32_t a3, void* a4,
                                                         uint32_t a5, void* a6, void* a7);
KOVO_PROVIDER_API int32_t KSRX_LoadSelfSignedCertificate(uint64_t clientHandle, uint64_t a1,
                                                         void* a2, uint32_t a3, void* a4,
                                                         uint32_t a5, void* a6, void* a7);
KOVO_PROVIDER_API int32_t KSRX_LoadCertificate(uint64_t clientHandle, uint64_t a1, void* a2,
                                               uint32_t a3, void* a4, uint32_t a5, void* a6,
                                               uint32_t a7, void* a8);
KOVO_PROVIDER_API int32_t KSRX_GenerateCertificateFromNSRequest(uint64_t clientHandle, uint64_t a1,
                                                                void* a2, uint32_t a3, void* a4,
                                                                uint32_t a5, void* a6, uint32_t a7,
                                                                void* a8, void* a9, uint32_t a10);
KOVO_PROVIDER_API int32_t KSRX_GenerateCertificateFromRequest(uint64_t clientHandle, uint64_t a1,
                                                              void* a2, uint32_t a3, void* a4,
                                                              uint32_t a5, void* a6, uint32_t a7,
                                                              void* a8, void* a9, uint32_t a10);
KOVO_PROVIDER_API int32_t KSRX_GenerateCertificate(uint64_t clientHandle, uint64_t a1, void* a2,
                                                   uint32_t a3, void* a4, uint32_t a5, void* a6,
                                                   uint32_t a7, void* a8, void* a9, uint32_t a10);
KOVO_PROVIDER_API int32_t KSRX_LoadRosterySessionKey(uint64_t clientHandle, uint64_t a1, void* a2,
                                                     void* a3);
KOVO_PROVIDER_API int32_t KSRX_UnwrapSessionKey(uint64_t clientHandle, uint64_t a1, void* a2,
                                                uint32_t a3, void* a4);
KOVO_PROVIDER_API int32_t KSRX_UnwrapKeyWithInfo(uint64_t clientHandle, uint64_t a1, void* a2,
                                                 uint32_t a3, void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_KeyExchangePhase2(uint64_t clientHandle, uint64_t a1, void* a2,
                                                 uint32_t a3, void* a4, uint32_t a5, void* a6,
                                                 uint32_t a7, void* a8, void* a9, void* a10);
KOVO_PROVIDER_API int32_t KSRX_KeyExchangePhase1(uint64_t clientHandle, uint64_t a1, void* a2,
                                                 uint32_t a3, void* a4, void* a5, uint32_t a6);
KOVO_PROVIDER_API int32_t KSRX_GenerateKeyExchangeParameters(uint64_t clientHandle, uint64_t a1,
                                                             void* a2, uint32_t a3, void* a4,
                                                             uint32_t a5, void* a6, void* a7,
                                                             uint32_t a8, void* a9);
KOVO_PROVIDER_API int32_t KSRX_GenerateKeyPair(uint64_t clientHandle, uint64_t a1, void* a2,
                                               uint32_t a3, void* a4, uint32_t a5, void* a6,
                                               void* a7, uint32_t a8);
KOVO_PROVIDER_API int32_t KSRX_pbeVerify(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                         void* a4, uint32_t a5, void* a6, void* a7);
KOVO_PROVIDER_API int32_t KSRX_pbeSign(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                       void* a4, uint32_t a5, void* a6, void* a7);
KOVO_PROVIDER_API int32_t KSRX_pbeUnshroudPrivateKey(uint64_t clientHandle, uint64_t a1, void* a2,
                                                     uint32_t a3, void* a4, uint32_t a5, void* a6,
                                                     uint32_t a7, void* a8);
KOVO_PROVIDER_API int32_t KSRX_pbeShroudPrivateKey(uint64_t clientHandle, uint64_t a1, void* a2,
                                                   uint32_t a3, void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_pbeDecrypt(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                          void* a4, uint32_t a5, void* a6, void* a7);
KOVO_PROVIDER_API int32_t KSRX_pbeEncrypt(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                          void* a4, uint32_t a5, void* a6, void* a7);
KOVO_PROVIDER_API int32_t KSRX_PacketReSign(uint64_t clientHandle, uint64_t a1, void* a2,
                                            uint32_t a3, void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_PacketReplySign(uint64_t clientHandle, uint64_t a1, void* a2,
                                               uint32_t a3, void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_PacketSign(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                          void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_PacketSignInit(uint64_t clientHandle, uint64_t a1, void* a2,
                                              void* a3);
KOVO_PROVIDER_API int32_t KSRX_VerifyRecoverRestart(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_VerifyRecover(uint64_t clientHandle, uint64_t a1, void* a2,
                                             uint32_t a3, void* a4, void* a5);
KOVO_PROVIDER_API int32_t KSRX_VerifyRecoverInit(uint64_t clientHandle, uint64_t a1, void* a2,
                                                 void* a3);
KOVO_PROVIDER_API int32_t KSRX_VerifyRestart(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_VerifyFinal(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_VerifyUpdate(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_SignRecoverRestart(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_SignRecover(uint64_t clientHandle, uint64_t a1, void* a2,
                                           uint32_t a3, void* a4, void* a5);
KOVO_PROVIDER_API int32_t KSRX_SignRecoverInit(uint64_t clientHandle, uint64_t a1, void* a2,
                                               void* a3);
KOVO_PROVIDER_API int32_t KSRX_SignRestart(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_SignFinal(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_SignUpdate(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_DigestRestart(uint64_t clientHandle, uint64_t a1);
KOVO_PROVIDER_API int32_t KSRX_DigestFinal(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_DigestUpdate(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_Digest(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                      void* a4, void* a5);
KOVO_PROVIDER_API int32_t KSRX_DigestInit(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_DeObfuscate(uint64_t clientHandle, uint64_t a1, void* a2,
                                           uint32_t a3, void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_Obfuscate(uint64_t clientHandle, uint64_t a1, void* a2, uint32_t a3,
                                         void* a4, void* a5, void* a6);
KOVO_PROVIDER_API int32_t KSRX_DecryptUpdate(uint64_t clientHandle, uint64_t a1, void* a2,
                                             uint32_t a3, void* a4, void* a5);
KOVO_PROVIDER_API int32_t KSRX_DecryptRestart(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_DecryptFinal(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_EncryptUpdate(uint64_t clientHandle, uint64_t a1, void* a2,
                                             uint32_t a3, void* a4, void* a5);
KOVO_PROVIDER_API int32_t KSRX_EncryptRestart(uint64_t clientHandle, uint64_t a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_EncryptFinal(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_ExtractKey(uint64_t clientHandle, uint64_t a1, void* a2, void* a3,
                                          void* a4);
KOVO_PROVIDER_API int32_t KSRX_InjectKey(uint64_t clientHandle, uint64_t a1, void* a2, void* a3,
                                         uint32_t a4);
KOVO_PROVIDER_API int32_t KSRX_GetMoreAlgorithmInfo(uint64_t clientHandle, uint64_t a1, void* a2,
                                                    void* a3, uint32_t a4);
KOVO_PROVIDER_API int32_t KSRX_GetAlgorithmList(uint64_t clientHandle, void* a1, void* a2);
KOVO_PROVIDER_API int32_t KSRX_SetAttributeValue(uint64_t clientHandle, uint64_t a1, void* a2,
                                                 void* a3, void* a4);
KOVO_PROVIDER_API int32_t KSRX_SetNewIV(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_FindObjectsInit(uint64_t clientHandle, uint64_t a1, void* a2,
                                               void* a3);
KOVO_PROVIDER_API int32_t KSRX_FindObjects(uint64_t clientHandle, uint64_t a1, void* a2, void* a3);
KOVO_PROVIDER_API int32_t KSRX_GetPolicyInfo(uint64_t clientHandle, uint64_t a1, void* a2, void* a3,
                                             void* a4, uint32_t a5, void* a6, uint32_t a7);
KOVO_PROVIDER_API int32_t KSRX_GetKMStrength(uint64_t clientHandle, void* a1);
KOVO_PROVIDER_API int32_t KSRX_GetInfo(uint64_t clientHandle, void* a1, void* a2, uint32_t a3);
KOVO_PROVIDER_API int32_t KSRX_SetGlobalInfo(uint64_t clientHandle, uint32_t a1, void* a2,
                                             uint32_t a3);

}  // extern "C"
