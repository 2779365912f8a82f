// Public-key toolkit: the operation API that the rest of the system uses. Result codes, the
// object lifecycle and the digest, decryption and verification operations; the algorithm types,
// key formats and methods the provider handshake works with; the certificate parts of the TLV
// codec; and the memory primitives.
//
// A caller works with two opaque handles: an AlgorithmObject, which is given an algorithm
// type and then runs one operation in the init, update, final pattern, and a KeyObject, which
// holds key data in one or more key formats. Types and formats are constant records named by
// getter functions and identified by their address.
#pragma once

#include <cstddef>
#include <cstdint>

struct AlgorithmObject;
struct KeyObject;
struct AlgorithmType;
struct KeyFormat;
struct MethodEntry;

// ---------------------------------------------------------------------------------------------
// Result codes that leave the toolkit (positive int values; 0 is success).
// ---------------------------------------------------------------------------------------------
inline constexpr int TK_OK = 0;
inline constexpr int TK_ERR_TYPE_ALREADY_SET = 512;  // the object already has an algorithm type
inline constexpr int TK_ERR_METHOD_15 = 513;         // method code 15
inline constexpr int TK_ERR_NOT_INITIALISED = 514;   // update or final before a successful init
inline constexpr int TK_ERR_NO_INSTANCE = 515;       // no instance, or no type data
inline constexpr int TK_ERR_BAD_OBJECT = 516;        // invalid algorithm-object handle
inline constexpr int TK_ERR_WRONG_CLASS = 517;       // operation does not fit the class; a
                                                     // key-format getter failed, or a format
                                                     // that cannot be set
inline constexpr int TK_ERR_NO_MEMORY = 518;         // allocation failed (method code 128)
inline constexpr int TK_ERR_CANCELLED = 519;         // cancelled by the CancelCheck (method code 1)
inline constexpr int TK_ERR_INVALID = 520;           // invalid argument; unknown method codes
inline constexpr int TK_ERR_METHOD_3 = 521;          // method code 3
inline constexpr int TK_ERR_METHOD_4 = 522;          // method code 4
inline constexpr int TK_ERR_END_WALK = 523;          // ends a method-list walk at once
inline constexpr int TK_ERR_BAD_DATA = 524;          // malformed data, bad padding (method code 5)
inline constexpr int TK_ERR_BAD_LENGTH = 525;        // wrong amount of input (method code 6)
inline constexpr int TK_ERR_KEY_ALREADY_SET = 526;   // the key already holds key data
inline constexpr int TK_ERR_METHOD_13 = 527;         // method code 13
inline constexpr int TK_ERR_METHOD_12 = 528;         // method code 12
inline constexpr int TK_ERR_KEY_EMPTY = 529;         // the key holds no key data
inline constexpr int TK_ERR_BAD_KEY = 530;           // invalid key handle, or no key where needed
inline constexpr int TK_ERR_TYPE_GETTER = 531;       // the algorithm-type getter failed
inline constexpr int TK_ERR_MODULUS_TOO_LONG = 533;  // RSA modulus over 2048 bits (method code 7)
inline constexpr int TK_ERR_METHOD_11 = 534;         // method code 11
inline constexpr int TK_ERR_UNSUPPORTED = 535;       // operation not supported (method code 9)
inline constexpr int TK_ERR_ROOM = 536;              // output room too small (method code 10)
inline constexpr int TK_ERR_TOO_LONG = 537;          // encoding longer than 0x7fff bytes
inline constexpr int TK_ERR_RANDOM_NOT_READY = 538;  // the random object is not initialised
inline constexpr int TK_ERR_BAD_RANDOM = 539;        // invalid random object
inline constexpr int TK_ERR_SIGNATURE = 540;         // the signature does not match
inline constexpr int TK_ERR_WRONG_ALGORITHM = 541;   // wrong algorithm
inline constexpr int TK_ERR_WRONG_KEY_FORM = 542;    // wrong key form
inline constexpr int TK_ERR_NO_METHOD = 545;         // no entry of the method list fits

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// A byte string that never owns its bytes; decoded Items point into the decoder's input.
struct Item {
  const uint8_t* data;
  uint32_t length;
};
static_assert(sizeof(Item) == 16 && offsetof(Item, length) == 8);

// A type getter returns 0 on success; a key-format getter returns non-zero (1) on success.
using AlgTypeGetter = int (*)(const AlgorithmType** out);
using KeyFormatGetter = int (*)(const KeyFormat** out);

// A method list is an array of MethodEntry pointers ended by NULL; operations take a pointer
// to its first element (const MethodList*). The caller owns it.
using MethodList = const MethodEntry*;

// A caller's cancellation poll: a non-zero poll(handle) cancels the running operation.
struct CancelCheck {
  int (*poll)(void* handle);
  void* handle;
};
static_assert(sizeof(CancelCheck) == 16 && offsetof(CancelCheck, handle) == 8);

// ---------------------------------------------------------------------------------------------
// Object lifecycle
// ---------------------------------------------------------------------------------------------

// Allocates an empty algorithm object into *out; 0, or 518 with *out NULL.
int AlgObj_Create(AlgorithmObject** out);
// Gives the object its type through the getter; 0, 516, 531, 512 or the type's failure.
int AlgObj_SetType(AlgorithmObject* object, AlgTypeGetter getter, const void* parameters);
// Destroys a valid object and everything it owns; *handle becomes NULL in every case.
void AlgObj_Destroy(AlgorithmObject** handle);
// Allocates an empty key object into *out; 0, or 518 with *out NULL.
int KeyObj_Create(KeyObject** out);
// Stores key data through the format getter; 0, 530, 517, 526 or the format's failure. The getter
// runs before a NULL key is looked at.
int KeyObj_SetKeyData(KeyObject* key, KeyFormatGetter getter, const void* data);
// Destroys a valid key and everything it owns; *handle becomes NULL unless it was NULL.
void KeyObj_Destroy(KeyObject** handle);

// ---------------------------------------------------------------------------------------------
// Operations (handle checks, then the class, readiness and slot of the instance)
// ---------------------------------------------------------------------------------------------

// Binds a digest method from the list; 0, 516, 530 or the core's code.
int Digest_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                const CancelCheck* cancel);
// Feeds data to the digest; 0, 516 or the core's code.
int Digest_Update(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                  const CancelCheck* cancel);
// Writes the digest to out and its length to *outLength; 0, 516 or the core's code.
int Digest_Final(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                 const CancelCheck* cancel);
// Binds a decryption method from the list; 0, 516, 530 or the core's code.
int Decrypt_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                 const CancelCheck* cancel);
// Decrypts in into out (length through *outLength); 0, 516, 539 or the core's code.
int Decrypt_Update(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                   const uint8_t* in, uint32_t inLength, AlgorithmObject* random,
                   const CancelCheck* cancel);
// Ends a decryption, writing what remains; 0, 516, 539 or the core's code.
int Decrypt_Final(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                  AlgorithmObject* random, const CancelCheck* cancel);
// Binds the methods of a signature verification; 0, 516, 530 or the core's code.
int Verify_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                const CancelCheck* cancel);
// Feeds signed data; 0, 516 or the core's code.
int Verify_Update(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                  const CancelCheck* cancel);
// Checks the signature over the data fed; 0 when it verifies, else 516, 539, 540 or the core's
// code.
int Verify_Final(AlgorithmObject* object, const uint8_t* signature, uint32_t signatureLength,
                 AlgorithmObject* random, const CancelCheck* cancel);

// ---------------------------------------------------------------------------------------------
// Algorithm types, key formats and methods
// ---------------------------------------------------------------------------------------------

// Type getters of raw RSA public and of SHA-1: write the type; 0.
int AlgType_RsaPublicRaw(const AlgorithmType** out);
int AlgType_Sha1(const AlgorithmType** out);
// Writes the SHA-1-with-RSA type; 0.
int AlgType_Sha1WithRsa(const AlgorithmType** out);
// The key-format getter of a DER SubjectPublicKeyInfo: writes RsaSpkiFormat; returns 1.
int KeyFormat_RsaPublicSpki(const KeyFormat** out);

inline constexpr uint32_t SHA1_DIGEST_LENGTH = 20;

// The SHA-1 digest method.
extern const MethodEntry Sha1MethodEntry;
// The method list of signature verification and of the raw RSA public operation.
extern const MethodList VerifyMethodList[3];

// ---------------------------------------------------------------------------------------------
// Certificates (TLV codec)
// ---------------------------------------------------------------------------------------------

// One template entry; a template ends with its END entry.
struct TlvTemplateEntry {
  int32_t slot;      // index of the Item in the caller's slot array
  uint8_t tag;       // expected first identifier octet; 0 takes any element whole
  int32_t optional;  // 0 mandatory, 1 optional, TlvEnd for the END entry
};
static_assert(sizeof(TlvTemplateEntry) == 12 && offsetof(TlvTemplateEntry, tag) == 4 &&
              offsetof(TlvTemplateEntry, optional) == 8);

inline constexpr int32_t TlvMandatory = 0;
inline constexpr int32_t TlvOptional = 1;
inline constexpr int32_t TlvEnd = -1;  // the END entry; its tag is the outer identifier octet

// X.509 Certificate: slot 0 tbsCertificate (whole), 1 signatureAlgorithm (whole), 2 signature
// bits (content behind the unused-bits octet).
extern const TlvTemplateEntry CertificateTemplate[4];
// X.509 TBSCertificate: 0 version wrapper content, 1 serialNumber content, 2 signature, 3
// issuer, 4 validity, 5 subject, 6 subjectPublicKeyInfo (all whole), 7 [1] issuerUniqueID and
// 8 [2] subjectUniqueID content (primitive as DER has them, or constructed), 9 [3] extensions
// wrapper content.
extern const TlvTemplateEntry TbsCertificateTemplate[11];

// The encoded length of the element at data within available; 0 when it does not parse.
uint32_t Tlv_EncodedLengthWithin(const uint8_t* data, uint32_t available);
// 0 equal, 1 different, -1 when either does not parse within its length.
int Tlv_Compare(const uint8_t* a, uint32_t lengthA, const uint8_t* b, uint32_t lengthB);
// Decodes the members of the element at data within available into slots along templ, each
// pointing into the input; 0, -1 (parse failure, wrong outer identifier, missing member) or 1
// (member of another tag).
int TlvTemplate_DecodeWithin(const uint8_t* data, uint32_t available, Item* slots,
                             const TlvTemplateEntry* templ);

// ---------------------------------------------------------------------------------------------
// Memory primitives
// ---------------------------------------------------------------------------------------------

// A new block of size bytes (1 byte for 0); NULL on failure.
void* Mem_Alloc(uint32_t size);
// Resizes block (Mem_Alloc for NULL; size 0 taken as 1); on failure frees it, returns NULL.
void* Mem_Realloc(void* block, uint32_t size);
// Frees block; NULL is ignored.
void Mem_Free(void* block);
// Fills length bytes with value; length 0 touches nothing.
void Mem_Set(void* destination, uint8_t value, uint32_t length);
// Clears length bytes to zero with a clear the compiler cannot remove; length 0 touches nothing.
void Mem_Clear(void* destination, uint32_t length);
// Copies length bytes (no overlap); length 0 does nothing.
void Mem_Copy(void* destination, const void* source, uint32_t length);
// Moves length bytes, the areas may overlap; length 0 does nothing.
void Mem_Move(void* destination, const void* source, uint32_t length);
// Byte comparison with the sign of the first difference; length 0 gives 0.
int Mem_Compare(const void* a, const void* b, uint32_t length);
// 1 when both Items have equal lengths and equal bytes, else 0.
int Item_Equal(const Item* a, const Item* b);
