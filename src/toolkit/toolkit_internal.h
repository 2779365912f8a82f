// Public-key toolkit, inside: the method codes, the records behind the handles, the markers,
// the algorithm-type and key-format tables, the operation cores and the services that the
// toolkit's files share (checks, type data, key data, memory lists).
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/toolkit.h"

struct AlgorithmInstance;
struct MethodOps;

// Method codes: what a method's slots return (0 for success); MapMethodError turns them into
// the result codes of toolkit.h.
inline constexpr uint32_t MC_OK = 0;
inline constexpr uint32_t MC_CANCELLED = 1;
inline constexpr uint32_t MC_BAD_VALUE = 5;
inline constexpr uint32_t MC_PARTIAL_BLOCK = 6;
inline constexpr uint32_t MC_MODULUS_TOO_LONG = 7;
inline constexpr uint32_t MC_UNSUPPORTED = 9;
inline constexpr uint32_t MC_OUTPUT_TOO_SMALL = 10;
inline constexpr uint32_t MC_NO_MEMORY = 128;

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// Called instead of clear-and-free when a memory-list block is released.
using MemReleaseFn = void (*)(void* block);

// One block owned by an object: cleared over length and freed, or handed to release.
struct MemoryEntry {
  void* block;           // NULL once released
  uint32_t length;       // bytes to clear when the block is released
  MemReleaseFn release;  // NULL: clear and free
};
static_assert(sizeof(MemoryEntry) == 24 && offsetof(MemoryEntry, length) == 8 &&
              offsetof(MemoryEntry, release) == 16);

// The blocks that one object owns.
struct MemoryList {
  uint32_t count;        // entries in use
  uint32_t capacity;     // entries allocated
  MemoryEntry* entries;  // array of capacity entries
};
static_assert(sizeof(MemoryList) == 16 && offsetof(MemoryList, entries) == 8);

// One {type or format, data} pair; keys are compared by address.
struct TypeDataPair {
  const void* key;   // an AlgorithmType* or a KeyFormat*
  const void* data;  // may be NULL
};
static_assert(sizeof(TypeDataPair) == 16);

// Data stored per algorithm type or per key format; the pairs array is a block of the owning
// object's memory list.
struct TypeDataList {
  uint32_t count;
  TypeDataPair* pairs;  // exactly count pairs
};
static_assert(sizeof(TypeDataList) == 16 && offsetof(TypeDataList, pairs) == 8);

// The part that every object and key starts with: its memory list and its type data.
struct ObjBase {
  MemoryList memory;
  TypeDataList typeData;
};
static_assert(sizeof(ObjBase) == 32 && offsetof(ObjBase, typeData) == 16);

// Flag bit 0 of an AlgorithmObject: set by a successful init.
inline constexpr uint32_t ALGOBJ_INITIALISED = 1u;

// An algorithm object: one type, one instance, one operation at a time.
struct AlgorithmObject {
  ObjBase base;                 // memory list and type data
  AlgorithmInstance* instance;  // NULL before a type is set
  uint32_t flags;               // ALGOBJ_INITIALISED
  const void* marker;           // the algorithm-object marker
  AlgorithmObject* self;        // the object's own address while it lives
};
static_assert(sizeof(AlgorithmObject) == 64 && offsetof(AlgorithmObject, instance) == 32 &&
              offsetof(AlgorithmObject, flags) == 40 && offsetof(AlgorithmObject, marker) == 48 &&
              offsetof(AlgorithmObject, self) == 56);

// A key object: key data per key format.
struct KeyObject {
  ObjBase base;       // memory list and {format, key data} pairs
  const void* marker;  // the key-object marker
  KeyObject* self;     // the key's own address while it lives
};
static_assert(sizeof(KeyObject) == 48 && offsetof(KeyObject, marker) == 32 &&
              offsetof(KeyObject, self) == 40);

// Seven constant zero bytes whose addresses serve as identities; never written.
inline constexpr uint32_t MARKER_OPEN_ITEM = 0;    // DER encoder: open item of a constructed one
inline constexpr uint32_t MARKER_SORT = 1;         // DER encoder: END item asking for SET order
inline constexpr uint32_t MARKER_ALG_OBJECT = 2;   // algorithm-object marker
inline constexpr uint32_t MARKER_EOC_FIRST = 3;    // DER encoder: first end-of-contents octet
inline constexpr uint32_t MARKER_EOC_SECOND = 4;   // DER encoder: second end-of-contents octet
inline constexpr uint32_t MARKER_INT_PREFIX = 5;   // DER encoder: 00 put in front of an INTEGER
inline constexpr uint32_t MARKER_KEY_OBJECT = 6;   // key-object marker
extern const uint8_t MarkerBytes[7];

// Slots of an algorithm type's three-slot operations table.
using AlgTypeAttachFn = int (*)(const AlgorithmType* type, AlgorithmObject* object,
                                const void* parameters);
using AlgTypeCreateInstanceFn = AlgorithmInstance* (*)(const AlgorithmType* type,
                                                       AlgorithmObject* object);
using AlgTypeDeriveFn = int (*)(const AlgorithmType* type, const void** out,
                                AlgorithmObject* object);

// The three-slot operations table of an algorithm type.
struct AlgorithmTypeOps {
  AlgTypeAttachFn attach;                  // 0: records the type in the object's type data
  AlgTypeCreateInstanceFn createInstance;  // 1: builds the instance, or NULL slot: none
  AlgTypeDeriveFn derive;                  // 2: derives type data from what the object holds
};
static_assert(sizeof(AlgorithmTypeOps) == 24 && offsetof(AlgorithmTypeOps, createInstance) == 8 &&
              offsetof(AlgorithmTypeOps, derive) == 16);

// A constant algorithm type, identified by its address. Types with more fields begin with
// this record. identity is distinct for every type of the toolkit, so that no two type
// records ever have equal contents (the linker can never fold two of them into one).
struct AlgorithmType {
  const AlgorithmTypeOps* ops;
  uint32_t identity;
};
static_assert(sizeof(AlgorithmType) == 16 && offsetof(AlgorithmType, identity) == 8);

// A constant two-slot key format, identified by its address; the record is its own table.
// identity is distinct for every format (no two format records with equal contents).
struct KeyFormat {
  int (*set)(KeyObject* key, const void* data);       // 0: stores the key (appends pairs)
  int (*derive)(const void** out, KeyObject* key);    // 1: computes this format from others
  uint32_t identity;
};
static_assert(sizeof(KeyFormat) == 24 && offsetof(KeyFormat, derive) == 8 &&
              offsetof(KeyFormat, identity) == 16);

// Direction of a method entry.
inline constexpr uint32_t METHOD_DIR_DECRYPT = 0;  // digest, decryption and verification
inline constexpr uint32_t METHOD_DIR_ENCRYPT = 1;  // encryption and signing

// One method offered for one type and one direction.
struct MethodEntry {
  const AlgorithmType* type;
  uint32_t direction;
  const KeyFormat* keyFormat;  // the format whose key data the method needs, or NULL
  const MethodOps* ops;
};
static_assert(sizeof(MethodEntry) == 32 && offsetof(MethodEntry, direction) == 8 &&
              offsetof(MethodEntry, keyFormat) == 16 && offsetof(MethodEntry, ops) == 24);

// ---------------------------------------------------------------------------------------------
// Operation cores
// ---------------------------------------------------------------------------------------------

// Cores behind the operations: class check, readiness check, class slot.
int Digest_InitCore(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                    const CancelCheck* cancel);
int Digest_UpdateCore(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                      const CancelCheck* cancel);
int Digest_FinalCore(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                     const CancelCheck* cancel);
int Decrypt_InitCore(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                     const CancelCheck* cancel);
int Decrypt_UpdateCore(AlgorithmObject* object, uint8_t* out, uint32_t* outLength,
                       uint32_t room, const uint8_t* in, uint32_t inLength,
                       AlgorithmObject* random, const CancelCheck* cancel);
int Decrypt_FinalCore(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                      AlgorithmObject* random, const CancelCheck* cancel);
int Verify_InitCore(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                    const CancelCheck* cancel);
int Verify_UpdateCore(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                      const CancelCheck* cancel);
int Verify_FinalCore(AlgorithmObject* object, const uint8_t* signature,
                     uint32_t signatureLength, AlgorithmObject* random,
                     const CancelCheck* cancel);
// Internal entry to random generation: length bytes into out; 0, 539, 538, 517, 515 or the
// generator's code.
int Random_GenerateCore(AlgorithmObject* random, uint8_t* out, uint32_t length,
                        const CancelCheck* cancel);

// ---------------------------------------------------------------------------------------------
// Services for the other toolkit files
// ---------------------------------------------------------------------------------------------

// 0 for a valid algorithm object, else 516.
int AlgObj_Check(const AlgorithmObject* object);
// 0 for NULL or a valid key, else 530.
int KeyObj_Check(const KeyObject* key);
// 0 for NULL or a valid algorithm object, else 539.
int RandomObj_Check(const AlgorithmObject* random);
// 0 when the object's instance belongs to the class of classTag; 515 without one, else 517.
int AlgObj_CheckClass(const AlgorithmObject* object, const void* classTag);
// 0 when the object is initialised, else 514.
int AlgObj_CheckReady(const AlgorithmObject* object);
// Attaches a type to an object and builds its instance; 0, 512, 518 or the type's failure. The type
// data written by slot 0 stays even when the instance cannot be built, so that the object can never
// be given a type again.
int AlgObj_AttachType(AlgorithmObject* object, const AlgorithmType* type,
                      const void* parameters);
// The object's data for the type, derived through type slot 2 and cached when missing; 0, 515 or a
// derive failure.
int AlgObj_GetTypeData(AlgorithmObject* object, const void** out, const AlgorithmType* type);
// The key's data in a format, derived through format slot 1 and cached when missing; 0, 530, 529 or
// a derive failure.
int KeyObj_GetKeyData(KeyObject* key, const void** out, const KeyFormat* format);
// Stores the first key data through the format's set slot; 0, 530, 526 or the slot's failure.
int KeyObj_StoreKeyData(KeyObject* key, const KeyFormat* format, const void* data);
// The data of the owner's first pair with the key; 0, or 535 when there is none.
int TypeDataList_Find(const ObjBase* owner, const void** out, const void* key);
// Appends one {key, data} pair to the owner's type data, growing the pairs array by exactly one
// pair; 0, or 518 with the list unchanged.
int TypeDataList_Append(ObjBase* owner, const void* key, const void* data);
// Type slot 0: appends {type, NULL}; the parameters are ignored. 0 or 518.
int AlgType_SetNoParams(const AlgorithmType* type, AlgorithmObject* object,
                        const void* parameters);
// Type slot 2 of a type that derives nothing: 541.
int AlgType_DeriveUnsupported(const AlgorithmType* type, const void** out,
                              AlgorithmObject* object);
// Format slot 0 of a format that cannot be set: 517.
int KeyFormat_SetUnsupported(KeyObject* key, const void* data);
// Format slot 1 of a format that cannot be derived: 542.
int KeyFormat_DeriveUnsupported(const void** out, KeyObject* key);
// 1 when the caller's poll asks to cancel, else 0 (also for NULL).
int CancelCheck_Poll(const CancelCheck* cancel);
// The toolkit code for a non-zero method code; codes without a row of their own give 520.
int MapMethodError(uint32_t methodCode);
// A method slot's result as a toolkit code: 0 stays 0, anything else through MapMethodError.
int MapMethodResult(int methodCode);

// Empty memory list.
void MemList_Init(MemoryList* list);
// Empty memory list and type data.
void ObjBase_Init(ObjBase* owner);
// Empty lists, no instance, flags 0 (marker and self untouched).
void AlgObjBase_Init(AlgorithmObject* object);
// Appends {block, length, release} to the list; 0, or 518 with the list unchanged.
int MemList_Append(MemoryList* list, void* block, uint32_t length, MemReleaseFn release);
// Appends {*block, length, none}; on failure clears and frees the block, *block NULL, 518.
int MemList_Register(MemoryList* list, void** block, uint32_t length);
// The first entry holding block, or NULL (also for a NULL block).
MemoryEntry* MemList_FindBlock(MemoryList* list, const void* block);
// Resizes an owned block (or registers a new one when *block is NULL); 0 or 518. The new block is
// allocated before the old one is cleared and freed, so that a failure leaves the list, the old
// block and *block as they were.
int MemList_Resize(MemoryList* list, void** block, uint32_t newLength);
// A new zero-initialised block of size bytes owned by the list; 0, or 518 with *out NULL.
int MemList_Alloc(MemoryList* list, void** out, uint32_t size);
// MemList_Alloc then a copy of length source bytes; 0 or 518.
int MemList_CopyBytes(MemoryList* list, void** out, const void* source, uint32_t length);
// Releases every block of the list and sets count to 0; the entries array stays.
void MemList_Release(MemoryList* list);
// MemList_Release, then frees the entries array; the type data is gone with its blocks.
void ObjBase_Release(ObjBase* owner);
// Destroys the object's instance (when there is one) through its class tag and frees the instance
// record, then ObjBase_Release.
void AlgObjBase_Release(AlgorithmObject* object);
