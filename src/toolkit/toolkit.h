// Public-key toolkit: objects, key objects, their memory lists, the operation API, the
// toolkit's error codes and the memory primitives that every toolkit file uses.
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
struct AlgorithmInstance;
struct MethodOps;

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

// Method codes: what a method's slots return (0 for success); MapMethodError turns them into
// the codes above.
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

// A byte string that never owns its bytes; decoded Items point into the decoder's input.
struct Item {
  const uint8_t* data;
  uint32_t length;
};
static_assert(sizeof(Item) == 16 && offsetof(Item, length) == 8);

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

// A type getter returns 0 on success; a key-format getter returns non-zero (1) on success.
using AlgTypeGetter = int (*)(const AlgorithmType** out);
using KeyFormatGetter = int (*)(const KeyFormat** out);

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
// Stores key data through the format getter; 0, 530, 517, 526 or the format's failure.
int KeyObj_SetKeyData(KeyObject* key, KeyFormatGetter getter, const void* data);
// Destroys a valid key and everything it owns; *handle becomes NULL unless it was NULL.
void KeyObj_Destroy(KeyObject** handle);

// ---------------------------------------------------------------------------------------------
// Operations (handle checks, then the class, readiness and slot of the instance)
// ---------------------------------------------------------------------------------------------

// Binds a digest method from the list; 0 or a toolkit code.
int Digest_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                const CancelCheck* cancel);
// Feeds data to the digest; 0 or a toolkit code.
int Digest_Update(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                  const CancelCheck* cancel);
// Writes the digest to out and its length to *outLength; 0 or a toolkit code.
int Digest_Final(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                 const CancelCheck* cancel);
// Binds a decryption method from the list; 0 or a toolkit code.
int Decrypt_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                 const CancelCheck* cancel);
// Decrypts in into out (length through *outLength); 0 or a toolkit code.
int Decrypt_Update(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                   const uint8_t* in, uint32_t inLength, AlgorithmObject* random,
                   const CancelCheck* cancel);
// Ends a decryption, writing what remains; 0 or a toolkit code.
int Decrypt_Final(AlgorithmObject* object, uint8_t* out, uint32_t* outLength, uint32_t room,
                  AlgorithmObject* random, const CancelCheck* cancel);
// Binds the methods of a signature verification; 0 or a toolkit code.
int Verify_Init(AlgorithmObject* object, KeyObject* key, const MethodList* list,
                const CancelCheck* cancel);
// Feeds signed data; 0 or a toolkit code.
int Verify_Update(AlgorithmObject* object, const uint8_t* data, uint32_t length,
                  const CancelCheck* cancel);
// Checks the signature over the data fed; 0 when it verifies, 540 or another code otherwise.
int Verify_Final(AlgorithmObject* object, const uint8_t* signature, uint32_t signatureLength,
                 AlgorithmObject* random, const CancelCheck* cancel);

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
// Attaches a type to an object and builds its instance; 0, 512, 518 or the type's failure.
int AlgObj_AttachType(AlgorithmObject* object, const AlgorithmType* type,
                      const void* parameters);
// The object's data for the type, derived and cached when missing; 0, 515 or a derive failure.
int AlgObj_GetTypeData(AlgorithmObject* object, const void** out, const AlgorithmType* type);
// The key's data in a format, derived and cached when missing; 0, 530, 529 or a derive failure.
int KeyObj_GetKeyData(KeyObject* key, const void** out, const KeyFormat* format);
// Stores the first key data through the format's set slot; 0, 530, 526 or the slot's failure.
int KeyObj_StoreKeyData(KeyObject* key, const KeyFormat* format, const void* data);
// The data of the owner's first pair with the key; 0, or 535 when there is none.
int TypeDataList_Find(const ObjBase* owner, const void** out, const void* key);
// Appends one {key, data} pair to the owner's type data; 0 or 518.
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
// The toolkit code for a non-zero method code.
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
// Resizes an owned block (or registers a new one when *block is NULL); 0 or 518. On failure
// the old block stays owned and *block unchanged.
int MemList_Resize(MemoryList* list, void** block, uint32_t newLength);
// A new zero-initialised block of size bytes owned by the list; 0, or 518 with *out NULL.
int MemList_Alloc(MemoryList* list, void** out, uint32_t size);
// MemList_Alloc then a copy of length source bytes; 0 or 518.
int MemList_CopyBytes(MemoryList* list, void** out, const void* source, uint32_t length);
// Releases every block of the list and sets count to 0; the entries array stays.
void MemList_Release(MemoryList* list);
// MemList_Release, then frees the entries array.
void ObjBase_Release(ObjBase* owner);
// Destroys the object's instance (when there is one), then ObjBase_Release.
void AlgObjBase_Release(AlgorithmObject* object);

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

// Allocation seam for tests: the toolkit's allocator asks ToolkitTest_AllocationFails (when a
// test program defines it) whether the next allocation is to fail, and reports every block it
// hands out (+1) and every block it is about to free (-1, the block still readable) to
// ToolkitTest_BlockEvent. Modules define neither, so both stay NULL there.
extern "C" {
__attribute__((weak, visibility("hidden"))) bool ToolkitTest_AllocationFails();
__attribute__((weak, visibility("hidden"))) void ToolkitTest_BlockEvent(const void* block,
                                                                         int delta);
}
