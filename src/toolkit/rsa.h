// RSA: the raw public-key method (each k-byte block m becomes m^e mod n, written as k bytes),
// the RSA key formats that a KeyObject holds, and the RSA object identifiers.
//
// Keys arrive as a DER SubjectPublicKeyInfo (RsaSpkiFormat) and are kept as RsaPublicKeyParts
// (RsaPublicFormat), the form that RsaPublicMethodEntry names. The private-key format can be
// named and read but never set. Big-number codes become method codes through
// MapBignumError; MapMethodError (toolkit.h) turns those into toolkit codes.
#pragma once

#include "toolkit/bn.h"
#include "toolkit/inst.h"

// Key data of RsaPublicFormat: n and e as big-endian unsigned magnitudes.
struct RsaPublicKeyParts {
  Item modulus;
  Item publicExponent;
};
static_assert(sizeof(RsaPublicKeyParts) == 32 &&
              offsetof(RsaPublicKeyParts, publicExponent) == 16);

// Key data of RsaPrivateFormat: the components of an RSAPrivateKey without its version.
struct RsaPrivateKeyParts {
  Item modulus;
  Item publicExponent;
  Item privateExponent;
  Item prime[2];
  Item primeExponent[2];
  Item coefficient;
};
static_assert(sizeof(RsaPrivateKeyParts) == 128 &&
              offsetof(RsaPrivateKeyParts, privateExponent) == 32 &&
              offsetof(RsaPrivateKeyParts, prime) == 48 &&
              offsetof(RsaPrivateKeyParts, primeExponent) == 80 &&
              offsetof(RsaPrivateKeyParts, coefficient) == 112);

// The method context of one bound raw RSA method.
struct RsaMethodContext {
  uint32_t k;         // block length in bytes: (bit length of n + 7) / 8
  uint8_t* block;     // k bytes: the start of an unfinished input block; owned, or NULL
  uint32_t buffered;  // bytes waiting in block; below k between calls
  BigNum modulus;     // n
  BigNum exponent;    // e
};
static_assert(sizeof(RsaMethodContext) == 56 && offsetof(RsaMethodContext, block) == 8 &&
              offsetof(RsaMethodContext, buffered) == 16 &&
              offsetof(RsaMethodContext, modulus) == 24 &&
              offsetof(RsaMethodContext, exponent) == 40);

// Largest modulus the method accepts, in significant bits.
inline constexpr int32_t RSA_MAX_MODULUS_BITS = 2048;

// Identity numbers of the toolkit's key formats (KeyFormat::identity).
inline constexpr uint32_t KEYFORMAT_ID_RSA_SPKI = 1;
inline constexpr uint32_t KEYFORMAT_ID_RSA_PUBLIC = 2;
inline constexpr uint32_t KEYFORMAT_ID_RSA_PRIVATE = 3;
inline constexpr uint32_t KEYFORMAT_ID_BYTES = 4;

extern const MethodOps RsaPublicMethodOps;
extern const MethodEntry RsaPublicMethodEntry;
extern const KeyFormat RsaSpkiFormat;
extern const KeyFormat RsaPublicFormat;
extern const KeyFormat RsaPrivateFormat;
extern const KeyFormat BytesFormat;

// OID contents (no tag or length): rsaEncryption 1.2.840.113549.1.1.1 and X.500 rsa 2.5.8.1.1;
// and the whole DER NULL element 05 00.
extern const Item RsaEncryptionOidItem;
extern const Item X500RsaOidItem;
extern const Item NullParamsItem;

// ---------------------------------------------------------------------------------------------
// Codes and sizes
// ---------------------------------------------------------------------------------------------

// The method code for a big-number code: 256 -> 128, 263 -> 7, 268 -> 10, the rest of
// 256-268 -> 5; anything else unchanged.
uint32_t MapBignumError(uint32_t code);
// Significant bits of a big-endian string; 0 when it is empty or all zero.
uint32_t BitLengthOfBytes(const uint8_t* bytes, uint32_t length);

// ---------------------------------------------------------------------------------------------
// The raw RSA public-key method (slots of RsaPublicMethodOps); method codes
// ---------------------------------------------------------------------------------------------

// Slot 0: the context size; 7 when the modulus has more than 2048 significant bits.
int RsaMethod_ContextSize(uint32_t* size, const void* keyData, const void* typeData);
// Slot 1: loads n and e from the RsaPublicKeyParts and allocates the block; 0 or 128. The context
// is made releasable before anything can fail. n's parity and e are not examined: an even modulus
// is refused by the first block.
int RsaMethod_Init(void* context, const void* keyData, const void* typeData,
                   uint32_t methodArgument, const CancelCheck* cancel);
// Slot 2: transforms every whole block of buffered and new input, keeps the rest. A failing block
// ends the call with its code: the blocks before it stay written and counted. The waiting bytes
// stay waiting only while their own block has not been written: once it has, they are spent, and a
// later failing block of the same call leaves nothing waiting (the caller resumes with the input
// behind the blocks written).
int RsaMethod_Update(void* context, uint8_t* out, uint32_t* outLength, uint32_t room,
                     const uint8_t* in, uint32_t inLength, const CancelCheck* cancel);
// Slot 3: out length 0; 6 when bytes of an unfinished block wait (they stay), else 0. A partial
// block is never padded or transformed.
int RsaMethod_Final(void* context, uint8_t* out, uint32_t* outLength, uint32_t room,
                    const CancelCheck* cancel);
// Slot 4: the in length rounded up to a multiple of k; 0.
int RsaMethod_OutputLength(void* context, uint32_t* out, uint32_t inLength);
// Slot 5: the block length k; 0.
int RsaMethod_BlockLength(void* context, uint32_t* blockLength);
// Slot 6: installs RsaMethod_ReleaseContext as the context's release callback; 0.
int RsaMethod_InstallRelease(MethodContext* context);
// One block of k input bytes to k output bytes (in may equal out); method codes. The input is read
// whole before any output is written.
int RsaMethod_TransformBlock(RsaMethodContext* context, uint8_t* out, uint32_t* outLength,
                             uint32_t room, const uint8_t* in, const CancelCheck* cancel);
// 6 when bytes are buffered, else 0.
int RsaMethod_CheckEmpty(RsaMethodContext* context);
// Frees n and e, clears and frees the block.
void RsaMethod_ReleaseContext(void* context);

// ---------------------------------------------------------------------------------------------
// Key formats; toolkit codes
// ---------------------------------------------------------------------------------------------

// Decodes, checks and stores a SubjectPublicKeyInfo (Item*) as RsaPublicKeyParts. The algorithm
// must be rsaEncryption or X.500 rsa (else 542); its parameters are not examined. The parts are
// copied, so the caller may release its bytes as soon as the call returns.
int RsaSpkiFormat_Set(KeyObject* key, const void* spki);
// A DER SubjectPublicKeyInfo (Item*, owned by the key) made from the key's public parts, always
// with rsaEncryption and NULL parameters.
int RsaSpkiFormat_Derive(const void** out, KeyObject* key);
// Stores owned, zero-stripped copies of the RsaPublicKeyParts. The pair is appended last, so a
// failure leaves no pair in the key.
int RsaPublicFormat_Set(KeyObject* key, const void* parts);
// Modulus and public exponent taken from the key's RsaPrivateKeyParts; the Items keep pointing at
// the private parts' bytes.
int RsaPublicFormat_DeriveFromPrivate(const void** out, KeyObject* key);
// Fills each requested component of the key's private parts, in the order of the record; the pairs
// are Item[2] outputs. A requested component without data gives 542 (the outputs filled before it
// stay filled).
int RsaPrivateFormat_Read(Item* modulus, Item* publicExponent, Item* privateExponent,
                          Item* primes, Item* primeExponents, Item* coefficient,
                          KeyObject* key);
// For each listed field offset: the source Item without its leading zero bytes, copied into the
// key's memory list and stored in the same field of the destination record; 0 or 518.
int MemList_CopyItemsStripped(void* destination, const void* source,
                              const uint32_t* fieldOffsets, uint32_t count, KeyObject* key);
// Stores an owned copy of the bytes (Item*) as the key's BytesFormat data; 0 or 518.
int BytesFormat_Set(KeyObject* key, const void* item);
// Stores bytes that the key's memory list already owns as the key's BytesFormat data; 0 or 518.
int BytesFormat_SetOwned(KeyObject* key, const uint8_t* bytes, uint32_t length);
