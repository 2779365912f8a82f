// The object API as one table of calls and the codes they must give, plus the memory-list
// rules and the code map.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/failing_alloc.h"
#include "support/fake_methods.h"
#include "toolkit/sha1.h"

namespace {

using namespace toolkit_test;

// Runs the object calls against a table of rows, each holding a call and the code it must return,
// and then tests the layers below: key formats, destruction, the memory and type-data lists, the
// code map and the memory primitives. A row works on its own Objects, which holds objects and keys
// in the needed states along with deliberately broken copies. The later tests build their own
// state and use the allocation hooks to fail a chosen allocation, count live blocks or look at a
// block just before it is freed. A hook armed with FailAllocationAt or SetFreeObserver has to be
// reset before the code that should run normally.
const MethodList kSha1List[] = {&Sha1MethodEntry, nullptr};

// Objects in every state the table needs; all destroyed at the end.
struct Objects {
  AlgorithmObject* untyped = nullptr;
  AlgorithmObject* sha1 = nullptr;       // typed, never initialised
  AlgorithmObject* sha1Ready = nullptr;  // typed and initialised
  AlgorithmObject* raw = nullptr;        // raw RSA public type, never initialised
  AlgorithmObject bogus{};               // a copy: its self field names another object
  AlgorithmObject unmarked{};            // names itself, but without the object marker
  KeyObject* key = nullptr;              // empty
  KeyObject* keyWithData = nullptr;
  KeyObject bogusKey{};
  KeyObject unmarkedKey{};  // names itself, but without the key marker
  // Serves twice: its address is the key data, and it is also a valid pointer that is no marker,
  // for the unmarked copies.
  int stored = 7;

  Objects() {
    EXPECT_EQ(AlgObj_Create(&untyped), 0);
    EXPECT_EQ(AlgObj_Create(&sha1), 0);
    EXPECT_EQ(AlgObj_SetType(sha1, AlgType_Sha1, nullptr), 0);
    EXPECT_EQ(AlgObj_Create(&sha1Ready), 0);
    EXPECT_EQ(AlgObj_SetType(sha1Ready, AlgType_Sha1, nullptr), 0);
    EXPECT_EQ(Digest_Init(sha1Ready, nullptr, kSha1List, nullptr), 0);
    EXPECT_EQ(AlgObj_Create(&raw), 0);
    EXPECT_EQ(AlgObj_SetType(raw, AlgType_RsaPublicRaw, nullptr), 0);
    // Copied only after sha1Ready is complete, so the self field is all that is wrong: it still
    // holds the address of sha1Ready, and a call on the copy has to give 516 although type and
    // instance look ready.
    bogus = *sha1Ready;
    EXPECT_EQ(KeyObj_Create(&key), 0);
    EXPECT_EQ(KeyObj_Create(&keyWithData), 0);
    EXPECT_EQ(KeyObj_SetKeyData(keyWithData, GetStoredFormat, &stored), 0);
    bogusKey = *key;
    unmarked = *sha1Ready;
    // With self put right, only the marker check is left to refuse this copy.
    unmarked.self = &unmarked;
    unmarked.marker = &stored;
    unmarkedKey = *keyWithData;
    unmarkedKey.self = &unmarkedKey;
    unmarkedKey.marker = &stored;
  }
  // The four copies are left alone. They share their blocks with the originals, so releasing them
  // as well would free the same memory twice.
  ~Objects() {
    for (AlgorithmObject** o : {&untyped, &sha1, &sha1Ready, &raw}) AlgObj_Destroy(o);
    KeyObj_Destroy(&key);
    KeyObj_Destroy(&keyWithData);
  }
};

// The call is stored as a function because it can run only once its Objects exists; call is the
// label printed on failure.
struct Row {
  const char* call;
  std::function<int(Objects&)> run;
  int expected;
};

TEST(ObjectApi, CallsGiveTheirCodes) {
  uint8_t buf[64] = {};
  uint32_t len = 0;
  // Just the terminator, so a walk over it finds no candidate and gives 545.
  const MethodList empty[] = {nullptr};
  // The codes also fix the order of the checks, because several rows break two rules at once. A
  // bogus object with a bogus random object gives 516, so the handle comes first. A bogus key on a
  // SHA-1 object in Verify_Init gives 530 and not 517, and a bogus random object on an
  // uninitialised raw object gives 539 and not 514. SetKeyData runs its getter before it looks at
  // the key: a NULL key gives 517 with a failing getter and 530 with a working one.
  const std::vector<Row> rows = {
      // Bad handles come first, before anything else is looked at.
      {"SetType NULL", [](Objects&) { return AlgObj_SetType(nullptr, AlgType_Sha1, nullptr); }, 516},
      {"SetType bogus", [](Objects& o) { return AlgObj_SetType(&o.bogus, AlgType_Sha1, nullptr); }, 516},
      {"Digest_Init bogus", [&](Objects& o) { return Digest_Init(&o.bogus, nullptr, kSha1List, nullptr); }, 516},
      {"Digest_Update NULL", [&](Objects&) { return Digest_Update(nullptr, buf, 1, nullptr); }, 516},
      {"Digest_Final bogus", [&](Objects& o) { return Digest_Final(&o.bogus, buf, &len, 64, nullptr); }, 516},
      {"Decrypt_Init bogus", [&](Objects& o) { return Decrypt_Init(&o.bogus, nullptr, kSha1List, nullptr); }, 516},
      {"Decrypt_Update bogus", [&](Objects& o) { return Decrypt_Update(&o.bogus, buf, &len, 64, buf, 1, &o.bogus, nullptr); }, 516},
      {"Decrypt_Final NULL", [&](Objects&) { return Decrypt_Final(nullptr, buf, &len, 64, nullptr, nullptr); }, 516},
      {"Verify_Init bogus", [&](Objects& o) { return Verify_Init(&o.bogus, nullptr, kSha1List, nullptr); }, 516},
      {"Verify_Update bogus", [&](Objects& o) { return Verify_Update(&o.bogus, buf, 1, nullptr); }, 516},
      {"Verify_Final bogus", [&](Objects& o) { return Verify_Final(&o.bogus, buf, 1, nullptr, nullptr); }, 516},
      {"Digest_Update unmarked", [&](Objects& o) { return Digest_Update(&o.unmarked, buf, 1, nullptr); }, 516},
      {"Digest_Init bogus key", [&](Objects& o) { return Digest_Init(o.sha1, &o.bogusKey, kSha1List, nullptr); }, 530},
      {"Decrypt_Init bogus key", [&](Objects& o) { return Decrypt_Init(o.raw, &o.bogusKey, kSha1List, nullptr); }, 530},
      {"Verify_Init bogus key", [&](Objects& o) { return Verify_Init(o.sha1, &o.bogusKey, kSha1List, nullptr); }, 530},
      {"Digest_Init unmarked key", [&](Objects& o) { return Digest_Init(o.sha1, &o.unmarkedKey, kSha1List, nullptr); }, 530},
      {"Decrypt_Update bogus random", [&](Objects& o) { return Decrypt_Update(o.raw, buf, &len, 64, buf, 1, &o.bogus, nullptr); }, 539},
      {"Decrypt_Final bogus random", [&](Objects& o) { return Decrypt_Final(o.raw, buf, &len, 64, &o.bogus, nullptr); }, 539},
      {"Verify_Final bogus random", [&](Objects& o) { return Verify_Final(o.sha1, buf, 1, &o.bogus, nullptr); }, 539},
      // Objects without a type, or of another class.
      {"Digest_Init untyped", [&](Objects& o) { return Digest_Init(o.untyped, nullptr, kSha1List, nullptr); }, 515},
      {"Digest_Update untyped", [&](Objects& o) { return Digest_Update(o.untyped, buf, 1, nullptr); }, 515},
      {"Decrypt_Init untyped", [&](Objects& o) { return Decrypt_Init(o.untyped, nullptr, kSha1List, nullptr); }, 515},
      {"Verify_Final untyped", [&](Objects& o) { return Verify_Final(o.untyped, buf, 1, nullptr, nullptr); }, 515},
      {"Decrypt_Init on SHA-1", [&](Objects& o) { return Decrypt_Init(o.sha1, nullptr, kSha1List, nullptr); }, 517},
      {"Decrypt_Update on SHA-1 (NULL random)", [&](Objects& o) { return Decrypt_Update(o.sha1Ready, buf, &len, 64, buf, 1, nullptr, nullptr); }, 517},
      {"Verify_Init on SHA-1", [&](Objects& o) { return Verify_Init(o.sha1, nullptr, kSha1List, nullptr); }, 517},
      {"Digest_Init on raw RSA", [&](Objects& o) { return Digest_Init(o.raw, nullptr, kSha1List, nullptr); }, 517},
      // Update and final before init.
      {"Digest_Update before init", [&](Objects& o) { return Digest_Update(o.sha1, buf, 1, nullptr); }, 514},
      {"Digest_Final before init", [&](Objects& o) { return Digest_Final(o.sha1, buf, &len, 64, nullptr); }, 514},
      {"Decrypt_Update before init", [&](Objects& o) { return Decrypt_Update(o.raw, buf, &len, 64, buf, 1, nullptr, nullptr); }, 514},
      {"Decrypt_Final before init", [&](Objects& o) { return Decrypt_Final(o.raw, buf, &len, 64, nullptr, nullptr); }, 514},
      // Types.
      {"SetType failing getter", [](Objects& o) { return AlgObj_SetType(o.untyped, GetNoType, nullptr); }, 531},
      {"second SetType", [](Objects& o) { return AlgObj_SetType(o.sha1, AlgType_Sha1, nullptr); }, 512},
      {"second SetType of another type", [](Objects& o) { return AlgObj_SetType(o.sha1, AlgType_RsaPublicRaw, nullptr); }, 512},
      // Method lists.
      {"Digest_Init empty list", [&](Objects& o) { return Digest_Init(o.sha1, nullptr, empty, nullptr); }, 545},
      {"Decrypt_Init list without raw RSA", [&](Objects& o) { return Decrypt_Init(o.raw, nullptr, kSha1List, nullptr); }, 545},
      {"Digest_Init with a key", [&](Objects& o) { return Digest_Init(o.sha1, o.keyWithData, kSha1List, nullptr); }, 0},
      // Keys.
      {"SetKeyData bogus key", [](Objects& o) { return KeyObj_SetKeyData(&o.bogusKey, GetStoredFormat, &o.stored); }, 530},
      {"SetKeyData failing getter", [](Objects& o) { return KeyObj_SetKeyData(o.key, GetNoFormat, &o.stored); }, 517},
      {"SetKeyData NULL key, failing getter", [](Objects& o) { return KeyObj_SetKeyData(nullptr, GetNoFormat, &o.stored); }, 517},
      {"SetKeyData NULL key", [](Objects& o) { return KeyObj_SetKeyData(nullptr, GetStoredFormat, &o.stored); }, 530},
      {"second SetKeyData", [](Objects& o) { return KeyObj_SetKeyData(o.keyWithData, GetStoredFormat, &o.stored); }, 526},
      {"StoreKeyData unsettable format", [](Objects& o) { return KeyObj_StoreKeyData(o.key, &DerivedFormat, &o.stored); }, 517},
      {"GetKeyData NULL key", [](Objects&) { const void* d; return KeyObj_GetKeyData(nullptr, &d, &StoredFormat); }, 530},
      {"GetKeyData empty key", [](Objects& o) { const void* d; return KeyObj_GetKeyData(o.key, &d, &StoredFormat); }, 529},
      {"GetTypeData untyped", [](Objects& o) { const void* d; return AlgObj_GetTypeData(o.untyped, &d, &Sha1Type); }, 515},
      {"GetTypeData other type", [](Objects& o) { const void* d; return AlgObj_GetTypeData(o.sha1, &d, &RsaPublicRawType); }, 541},
      {"GetTypeData own type", [](Objects& o) { const void* d; return AlgObj_GetTypeData(o.sha1, &d, &Sha1Type); }, 0},
      // Random generation (internal).
      {"Random NULL", [&](Objects&) { return Random_GenerateCore(nullptr, buf, 1, nullptr); }, 539},
      {"Random bogus", [&](Objects& o) { return Random_GenerateCore(&o.bogus, buf, 1, nullptr); }, 539},
      {"Random untyped", [&](Objects& o) { return Random_GenerateCore(o.untyped, buf, 1, nullptr); }, 515},
      {"Random of SHA-1", [&](Objects& o) { return Random_GenerateCore(o.sha1Ready, buf, 1, nullptr); }, 517},
      // Handle checks of the services.
      {"KeyObj_Check NULL", [](Objects&) { return KeyObj_Check(nullptr); }, 0},
      {"RandomObj_Check NULL", [](Objects&) { return RandomObj_Check(nullptr); }, 0},
      {"AlgObj_Check NULL", [](Objects&) { return AlgObj_Check(nullptr); }, 516},
  };
  for (const Row& row : rows) {
    // Built anew for each row, since calls such as SetType, SetKeyData and Digest_Init change the
    // objects; with shared ones the results would depend on row order.
    Objects objects;
    EXPECT_EQ(row.run(objects), row.expected) << row.call;
  }
}

TEST(ObjectApi, KeyFormatsDeriveOnceAndCache) {
  Objects o;
  // Zeroes g_deriveCalls, so it has to come before the first derivation.
  ResetFakes();
  const void* d = nullptr;
  // A format whose derive slot refuses.
  EXPECT_EQ(KeyObj_GetKeyData(o.keyWithData, &d, &StoredFormat), 0);
  // The stored format hands back the very pointer given to SetKeyData, with no copy made.
  EXPECT_EQ(d, &o.stored);
  // Both slots refuse, so asking the key for this format has to fail in the derive step with 542.
  const KeyFormat none = {KeyFormat_SetUnsupported, KeyFormat_DeriveUnsupported, 903};
  EXPECT_EQ(KeyObj_GetKeyData(o.keyWithData, &d, &none), 542);
  // A derived format is computed once, then found.
  const void* first = nullptr;
  EXPECT_EQ(KeyObj_GetKeyData(o.keyWithData, &first, &DerivedFormat), 0);
  EXPECT_EQ(KeyObj_GetKeyData(o.keyWithData, &d, &DerivedFormat), 0);
  // The same pointer both times: the second call finds the cached result.
  EXPECT_EQ(d, first);
  EXPECT_EQ(g_deriveCalls, 1);
  // One pair for the stored data and one for the derived data; the refused format added nothing.
  EXPECT_EQ(o.keyWithData->base.typeData.count, 2u);
}

TEST(ObjectApi, DestroyFreesNothingForBadHandlesAndClearsTheHandle) {
  // Baseline for the leak checks; the test has to come back to exactly this count.
  long live = LiveBlocks();
  AlgorithmObject* object = nullptr;
  AlgObj_Destroy(&object);
  EXPECT_EQ(object, nullptr);
  AlgObj_Destroy(nullptr);
  ASSERT_EQ(AlgObj_Create(&object), 0);
  // A copy on the stack still names the original in its self field. Were it accepted, the
  // original's memory would be released and a stack address freed.
  AlgorithmObject copy = *object;
  AlgorithmObject* bogus = &copy;
  AlgObj_Destroy(&bogus);
  // The caller's handle is cleared even though the object behind it was refused.
  EXPECT_EQ(bogus, nullptr);
  // An object without a type is a single block, hence one above the baseline.
  EXPECT_EQ(LiveBlocks(), live + 1);  // the real object is untouched
  AlgObj_Destroy(&object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(LiveBlocks(), live);

  KeyObject* key = nullptr;
  ASSERT_EQ(KeyObj_Create(&key), 0);
  KeyObject keyCopy = *key;
  KeyObject* bogusKey = &keyCopy;
  KeyObj_Destroy(&bogusKey);
  EXPECT_EQ(bogusKey, nullptr);
  KeyObj_Destroy(&key);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(LiveBlocks(), live);
}

TEST(ObjectApi, FailedInstanceLeavesATypeThatCannotBeReplaced) {
  AlgorithmObject* object = nullptr;
  ASSERT_EQ(AlgObj_Create(&object), 0);
  // Slot 0 appends the pair (pairs array, entries array), then the instance record fails.
  FailAllocationAt(3);
  EXPECT_EQ(AlgObj_SetType(object, AlgType_Sha1, nullptr), TK_ERR_NO_MEMORY);
  // Shows that the error came from the injected failure, so the third allocation was really
  // reached.
  EXPECT_TRUE(AllocationFailureHit());
  FailAllocationAt(0);
  // Memory is available again, yet the call is refused: the type pair from the first attempt
  // stays, and with it the type.
  EXPECT_EQ(AlgObj_SetType(object, AlgType_Sha1, nullptr), TK_ERR_TYPE_ALREADY_SET);
  EXPECT_EQ(Digest_Init(object, nullptr, kSha1List, nullptr), TK_ERR_NO_INSTANCE);
  // Destroying has to cope with an object that has a type but no instance.
  AlgObj_Destroy(&object);
}

TEST(ObjectApi, MapMethodErrorTable) {
  // 520 is the fallback for codes without a meaning of their own, such as 8, 14 and 127. Code 0
  // lands there too, so a caller has to test for success before mapping. 0xFFFFFFFF checks that a
  // huge code also reaches the fallback.
  const std::pair<uint32_t, int> rows[] = {
      {0, 520}, {1, 519}, {2, 520}, {3, 521}, {4, 522}, {5, 524}, {6, 525}, {7, 533},
      {8, 520}, {9, 535}, {10, 536}, {11, 534}, {12, 528}, {13, 527}, {14, 520}, {15, 513},
      {16, 520}, {127, 520}, {128, 518}, {0xFFFFFFFF, 520}};
  for (auto [code, api] : rows) EXPECT_EQ(MapMethodError(code), api) << code;
}

TEST(ObjectApi, CancelCheckPoll) {
  int answer = 0;
  CancelCheck check{[](void* h) { return *static_cast<int*>(h); }, &answer};
  // Without a check there is nothing to ask, so the answer is to go on.
  EXPECT_EQ(CancelCheck_Poll(nullptr), 0);
  EXPECT_EQ(CancelCheck_Poll(&check), 0);
  answer = -5;
  // Whatever non-zero value the callback returns, here -5, comes out as 1.
  EXPECT_EQ(CancelCheck_Poll(&check), 1);
}

TEST(MemoryList, EleventhBlockGrowsTheEntriesAndKeepsTheFirstTen) {
  MemoryList list;
  MemList_Init(&list);
  void* blocks[11];
  for (int i = 0; i < 11; i++) {
    ASSERT_EQ(MemList_Alloc(&list, &blocks[i], 8), 0);
    // Capacity stays at 10 through the tenth block; the eleventh, at i = 10, doubles it to 20.
    EXPECT_EQ(list.capacity, i < 10 ? 10u : 20u);
  }
  // Growing may move the entries array but not the blocks, so pointers handed out earlier stay
  // valid.
  for (int i = 0; i < 11; i++) EXPECT_EQ(list.entries[i].block, blocks[i]);
  // The result points into the entries array, so it lasts only until the next growth.
  EXPECT_EQ(MemList_FindBlock(&list, blocks[10]), &list.entries[10]);
  EXPECT_EQ(MemList_FindBlock(&list, nullptr), nullptr);
  // The base takes over the list's blocks and entries through this plain copy. Its release frees
  // both, and list must not be used afterwards.
  ObjBase base{list, {0, nullptr}};
  ObjBase_Release(&base);
}

TEST(MemoryList, ReleasedBlocksReadZeroBeforeTheyAreFreed) {
  MemoryList list;
  MemList_Init(&list);
  void* block = nullptr;
  const uint8_t secret[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  ASSERT_EQ(MemList_CopyBytes(&list, &block, secret, sizeof(secret)), 0);
  // The resize may move the block, so it takes the address of the pointer and updates it; the
  // comparisons below rely on the new value.
  ASSERT_EQ(MemList_Resize(&list, &block, 40), 0);  // carries the bytes over
  EXPECT_EQ(Mem_Compare(block, secret, sizeof(secret)), 0);
  int checked = 0;
  SetFreeObserver([&](const void* freed) {
    if (freed != block) return;
    const auto* p = static_cast<const uint8_t*>(freed);
    // Covers all 40 bytes, so the list must have recorded the new size and not the first 24.
    for (int i = 0; i < 40; i++) EXPECT_EQ(p[i], 0) << i;
    checked++;
  });
  MemList_Release(&list);
  SetFreeObserver({});
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(list.count, 0u);
  // MemList_Release frees the blocks and empties the list but leaves the entries array, which is
  // freed here.
  Mem_Free(list.entries);
}

TEST(MemoryList, FailedGrowthLeavesListAndBlockIntact) {
  ObjBase base;
  ObjBase_Init(&base);
  // Only the addresses matter; each serves once as a type and once as the data for it.
  int a = 1, b = 2;
  ASSERT_EQ(TypeDataList_Append(&base, &a, &b), 0);
  TypeDataPair* pairs = base.typeData.pairs;
  FailAllocationAt(1);
  EXPECT_EQ(TypeDataList_Append(&base, &b, &a), TK_ERR_NO_MEMORY);
  FailAllocationAt(0);
  EXPECT_EQ(base.typeData.count, 1u);
  // The same array as before: a failed growth must not replace or lose it.
  EXPECT_EQ(base.typeData.pairs, pairs);
  const void* found = nullptr;
  EXPECT_EQ(TypeDataList_Find(&base, &found, &a), 0);
  EXPECT_EQ(found, &b);
  // The type from the failed append cannot be found, so no half-added pair remains.
  EXPECT_EQ(TypeDataList_Find(&base, &found, &b), TK_ERR_UNSUPPORTED);
  // A registration that cannot append clears and frees the block it was given.
  long live = LiveBlocks();
  // Uses up the free entries, so that the next registration has to grow the array and meets the
  // injected failure.
  for (uint32_t i = base.memory.count; i < base.memory.capacity; i++) {
    void* filler = nullptr;
    ASSERT_EQ(MemList_Alloc(&base.memory, &filler, 1), 0);
  }
  // Allocated before the failure is armed, so that the failure hits the list's growth and not this
  // block.
  void* orphan = Mem_Alloc(4);
  FailAllocationAt(1);
  EXPECT_EQ(MemList_Register(&base.memory, &orphan, 4), TK_ERR_NO_MEMORY);
  FailAllocationAt(0);
  // Registering takes ownership even when it fails: the block is gone and the caller's pointer is
  // cleared, so the caller must not free it again.
  EXPECT_EQ(orphan, nullptr);
  ObjBase_Release(&base);
  // The live count was taken while base already held its arrays, so the release has to end below
  // it, not just level with it.
  EXPECT_LT(LiveBlocks(), live);
}

TEST(MemoryPrimitives, EdgeLengths) {
  EXPECT_EQ(Mem_Compare(nullptr, nullptr, 0), 0);
  Mem_Set(nullptr, 1, 0);
  Mem_Copy(nullptr, nullptr, 0);
  Mem_Move(nullptr, nullptr, 0);
  uint8_t x[] = {1, 2, 3, 4, 5};
  // Source and target overlap by three bytes. A plain forward copy would spread the 1 and leave
  // x[4] at 1; a correct move gives 1, 1, 2, 3, 4.
  Mem_Move(x + 1, x, 4);
  EXPECT_EQ(x[4], 4);
  const uint8_t p[] = {1, 2}, q[] = {1, 3};
  // The first differing byte decides the sign: 2 against 3 is below zero, and swapped it is above.
  EXPECT_LT(Mem_Compare(p, q, 2), 0);
  EXPECT_GT(Mem_Compare(q, p, 2), 0);
  // c shares its pointer with a and differs only in length, so equality cannot rest on the
  // address.
  Item a{p, 2}, b{q, 2}, c{p, 1};
  EXPECT_EQ(Item_Equal(&a, &a), 1);
  EXPECT_EQ(Item_Equal(&a, &b), 0);
  EXPECT_EQ(Item_Equal(&a, &c), 0);
  // A zero-byte request still returns a block, so NULL can only mean failure.
  void* block = Mem_Alloc(0);
  ASSERT_NE(block, nullptr);
  block = Mem_Realloc(block, 0);
  ASSERT_NE(block, nullptr);
  FailAllocationAt(1);
  long live = LiveBlocks();
  // This differs from the C library's realloc, which keeps the old block on failure: here the old
  // pointer is dead either way.
  EXPECT_EQ(Mem_Realloc(block, 100), nullptr);  // the old block is freed
  FailAllocationAt(0);
  EXPECT_EQ(LiveBlocks(), live - 1);
  Mem_Free(nullptr);
}

}  // namespace
