// Method binding: the walk rules, the binders, the method context and the class identities.
#include <gtest/gtest.h>

#include <cstring>

#include <set>

#include "support/failing_alloc.h"
#include "support/fake_methods.h"
#include "toolkit/pkcs1.h"
#include "toolkit/sha1.h"

namespace {

using namespace toolkit_test;

// Cipher entries of the scripted methods for the raw RSA public type.
const MethodEntry kPublic0 = {&RsaPublicRawType, METHOD_DIR_DECRYPT, nullptr, &FakeCipherOps[0]};
// Matches the same type and direction as kPublic0 but runs scripted method 1, so the g_fake index
// shows which candidate a walk tried or bound.
const MethodEntry kPublic1 = {&RsaPublicRawType, METHOD_DIR_DECRYPT, nullptr, &FakeCipherOps[1]};
// Names a key format in its third field, so binding it needs a key: with NULL the candidate fails
// with 530.
const MethodEntry kPublicKeyed0 = {&RsaPublicRawType, METHOD_DIR_DECRYPT, &DerivedFormat,
                                   &FakeCipherOps[0]};
// Differs from kPublic0 only in direction, so a Decrypt_Init walk has to pass it over.
const MethodEntry kPublicEncrypt0 = {&RsaPublicRawType, METHOD_DIR_ENCRYPT, nullptr,
                                     &FakeCipherOps[0]};
const MethodEntry kPrivate0 = {&RsaPrivateRawType, METHOD_DIR_DECRYPT, nullptr, &FakeCipherOps[0]};

// A raw RSA public object, reset scripted methods and a key holding StoredFormat data.
class Binding : public ::testing::Test {
 protected:
  // Also called by hand from WalkRules, so it has to build the whole state again, counters
  // included.
  void SetUp() override {
    ResetFakes();
    ASSERT_EQ(AlgObj_Create(&object_), 0);
    ASSERT_EQ(AlgObj_SetType(object_, AlgType_RsaPublicRaw, nullptr), 0);
    ASSERT_EQ(KeyObj_Create(&key_), 0);
    ASSERT_EQ(KeyObj_SetKeyData(key_, GetStoredFormat, &stored_), 0);
    // Gets no key data on purpose: a valid key without data gives 529, where a missing key gives
    // 530.
    ASSERT_EQ(KeyObj_Create(&emptyKey_), 0);
  }
  // The destroy calls accept handles that are already NULL, so a test may destroy object_ itself
  // first.
  void TearDown() override {
    AlgObj_Destroy(&object_);
    KeyObj_Destroy(&key_);
    KeyObj_Destroy(&emptyKey_);
  }
  // Decrypt_Init over a NULL-ended list of the entries; its code.
  int Init(std::initializer_list<const MethodEntry*> entries, KeyObject* key = nullptr,
           const CancelCheck* cancel = nullptr) {
    std::vector<MethodList> list(entries.begin(), entries.end());
    // The walk has no count to go by and stops at this NULL.
    list.push_back(nullptr);
    return Decrypt_Init(object_, key, list.data(), cancel);
  }
  // One 4-byte Decrypt_Update; its code.
  int Update() {
    uint8_t in[4] = {1, 2, 3, 4}, out[4];
    uint32_t len = 0;
    return Decrypt_Update(object_, out, &len, 4, in, 4, nullptr, nullptr);
  }
  // The method binding of the object's cipher instance.
  MethodBinding* BindingOf() {
    // The cast holds only because object_ has a raw RSA type, whose instance is a CipherInstance.
    // The pointer dies with object_, so fetch it again after the object is rebuilt.
    return &reinterpret_cast<CipherInstance*>(object_->instance)->binding;
  }

  AlgorithmObject* object_ = nullptr;
  KeyObject* key_ = nullptr;
  KeyObject* emptyKey_ = nullptr;
  // The key keeps this address, not a copy, so the int has to outlive key_; as a member it does.
  int stored_ = 5;
};

TEST_F(Binding, WalkRules) {
  struct Case {
    const char* what;
    int code0, code1;  // slot 0 codes of the two scripted methods
    std::vector<const MethodEntry*> list;
    bool withKey;
    int expected;
    int sizeCalls1;  // how often the second method was tried
  };
  // The scripted codes pass through MapMethodError: 7 becomes 533, 5 becomes 524, 2 becomes 520
  // and 128 becomes 518. With 7 then 5 the walk returns 524, so a later failure replaces an
  // earlier one. Code 128 stops at once with 518, and the second method is not tried even though
  // it would bind.
  const Case cases[] = {
      {"only NULL", 0, 0, {}, false, 545, 0},
      {"other type only", 0, 0, {&kPrivate0}, false, 545, 0},
      {"other direction only", 0, 0, {&kPublicEncrypt0}, false, 545, 0},
      {"first refuses (533), second binds", 7, 0, {&kPublic0, &kPublic1}, false, 0, 1},
      {"first out of memory ends the walk", 128, 0, {&kPublic0, &kPublic1}, false, 518, 0},
      {"all fail: the last failure", 7, 5, {&kPublic0, &kPublic1}, false, 524, 1},
      {"unknown method code", 2, 0, {&kPublic0}, false, 520, 0},
      {"keyed candidate, NULL key", 0, 0, {&kPublicKeyed0}, false, 530, 0},
      {"keyed candidate fails, walk goes on", 0, 0, {&kPublicKeyed0, &kPublic1}, false, 0, 1},
      {"keyed candidate with a key", 0, 0, {&kPublicKeyed0}, true, 0, 0},
  };
  for (const Case& c : cases) {
    // Each row needs a new object and zeroed counters. Otherwise sizeCalls would add up over the
    // rows, and a method bound by an earlier row could answer the Update below.
    TearDown();
    SetUp();
    // The codes go in after SetUp, because its ResetFakes would wipe them.
    g_fake[0].sizeCode = c.code0;
    g_fake[1].sizeCode = c.code1;
    std::vector<MethodList> list(c.list.begin(), c.list.end());
    list.push_back(nullptr);
    EXPECT_EQ(Decrypt_Init(object_, c.withKey ? key_ : nullptr, list.data(), nullptr), c.expected)
        << c.what;
    EXPECT_EQ(g_fake[1].sizeCalls, c.sizeCalls1) << c.what;
    // A failed walk has to leave the object uninitialised, so the update then gives 514 whatever
    // code the init gave.
    EXPECT_EQ(Update(), c.expected == 0 ? 0 : 514) << c.what;
  }
}

TEST_F(Binding, EmptyKeyGives529AndKeyDataIsDerivedForTheMethod) {
  EXPECT_EQ(Init({&kPublicKeyed0}, emptyKey_), TK_ERR_KEY_EMPTY);
  EXPECT_EQ(Init({&kPublicKeyed0}, key_), 0);
  ASSERT_NE(g_fake[0].lastKeyData, nullptr);
  // The key stores 5, so reading 42 shows that the method received the data derived for its format
  // and not the stored int.
  EXPECT_EQ(*static_cast<const int*>(g_fake[0].lastKeyData), 42);
  // One derivation over both inits: the empty key was refused without a successful one.
  EXPECT_EQ(g_deriveCalls, 1);
}

TEST_F(Binding, CancellationSeenByTheMethodEndsTheWalk) {
  CancelCheck cancel{[](void*) { return 1; }, nullptr};
  EXPECT_EQ(Init({&kPublic0, &kPublic1}, nullptr, &cancel), TK_ERR_CANCELLED);
  // Method 1 would bind if it were tried, so zero calls show that a cancellation, unlike an
  // ordinary refusal, ends the walk.
  EXPECT_EQ(g_fake[1].sizeCalls, 0);
}

TEST_F(Binding, FirstBindingCandidateWinsAndServesUpdates) {
  ASSERT_EQ(Init({&kPublic0, &kPublic1}), 0);
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(g_fake[0].updateCalls, 1);
  EXPECT_EQ(g_fake[1].sizeCalls, 0);
  uint32_t block = 0;
  EXPECT_EQ(CipherInstance_BlockLength(object_->instance, &block), 0);
  EXPECT_EQ(block, 32u);
}

TEST_F(Binding, SameSizeKeepsTheContextOtherSizeClearsItBeforeReallocating) {
  ASSERT_EQ(Init({&kPublic0}), 0);
  void* ctx = BindingOf()->context.ctx;
  // Zero arms no failure; the call is here to restart the allocation count, so that only the
  // rebind is counted.
  FailAllocationAt(0);
  ASSERT_EQ(Init({&kPublic1}), 0);  // same size 16: no allocation at all
  EXPECT_EQ(AllocationsSeen(), 0);
  EXPECT_EQ(BindingOf()->context.ctx, ctx);
  EXPECT_EQ(g_fake[1].lastCtx, ctx);

  // Any size other than the current 16 forces a new block.
  g_fake[0].size = 48;
  int cleared = 0;
  // The observer runs before the block is really freed, so its bytes can still be read. It sees
  // other blocks too and skips them.
  SetFreeObserver([&](const void* block) {
    if (block != ctx) return;
    const auto* p = static_cast<const uint8_t*>(block);
    // The old block is 16 bytes long; clearing has to go by that size and not by the new 48.
    for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0);
    cleared++;
  });
  ASSERT_EQ(Init({&kPublic0}), 0);
  // The observer refers to locals of this test and must be gone before TearDown frees more blocks.
  SetFreeObserver({});
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(BindingOf()->context.size, 48u);
}

TEST_F(Binding, ReleaseCallbackRunsOncePerBind) {
  g_fake[0].installRelease = true;
  ASSERT_EQ(Init({&kPublic0}), 0);
  EXPECT_EQ(g_fake[0].releaseCalls, 0);
  ASSERT_EQ(Init({&kPublic1}), 0);  // the resize runs it and removes it
  EXPECT_EQ(g_fake[0].releaseCalls, 1);
  AlgObj_Destroy(&object_);  // the second method installed none
  EXPECT_EQ(g_fake[0].releaseCalls, 1);

  // Rebuilt by hand and not through SetUp, whose ResetFakes would lose the count of 1 that the
  // last check builds on.
  ASSERT_EQ(AlgObj_Create(&object_), 0);
  ASSERT_EQ(AlgObj_SetType(object_, AlgType_RsaPublicRaw, nullptr), 0);
  ASSERT_EQ(Init({&kPublic0}), 0);
  AlgObj_Destroy(&object_);
  EXPECT_EQ(g_fake[0].releaseCalls, 2);
}

TEST_F(Binding, FailedReinitialisationLeavesNoStaleMethod) {
  ASSERT_EQ(Init({&kPublic0}), 0);
  ASSERT_EQ(Update(), 0);
  g_fake[0].size = 64;   // the context is reallocated ...
  g_fake[0].initCode = 5;  // ... and then the method refuses
  // Method code 5 arrives as 524. By then the first context is gone, so a binding left in place
  // would run updates on a context that was never set up.
  EXPECT_EQ(Init({&kPublic0}), TK_ERR_BAD_DATA);
  EXPECT_EQ(Update(), TK_ERR_NOT_INITIALISED);
  uint8_t out[4];
  uint32_t len = 0;
  EXPECT_EQ(Decrypt_Final(object_, out, &len, 4, nullptr, nullptr), TK_ERR_NOT_INITIALISED);
  EXPECT_EQ(BindingOf()->bound, nullptr);
  uint32_t block = 0;
  EXPECT_EQ(CipherInstance_BlockLength(object_->instance, &block), TK_ERR_NOT_INITIALISED);
  // A later successful init works again.
  g_fake[0].initCode = 0;
  EXPECT_EQ(Init({&kPublic0}), 0);
  EXPECT_EQ(Update(), 0);
}

TEST_F(Binding, PrivateTypeObjectsAreServedOnlyByPrivateEntries) {
  AlgorithmObject* priv = nullptr;
  ASSERT_EQ(AlgObj_Create(&priv), 0);
  ASSERT_EQ(AlgObj_AttachType(priv, &RsaPrivateRawType, nullptr), 0);
  const MethodList publicOnly[] = {&kPublic0, nullptr};
  const MethodList privateOnly[] = {&kPrivate0, nullptr};
  EXPECT_EQ(Decrypt_Init(priv, nullptr, publicOnly, nullptr), TK_ERR_NO_METHOD);
  EXPECT_EQ(Decrypt_Init(priv, nullptr, privateOnly, nullptr), 0);
  EXPECT_EQ(Decrypt_Init(object_, nullptr, privateOnly, nullptr), TK_ERR_NO_METHOD);
  // The fixture knows only object_, so this one is destroyed here.
  AlgObj_Destroy(&priv);
}

TEST(MethodContext, ReleaseClearsTheBlockOverItsSizeBeforeFreeing) {
  MethodContext context;
  MethodContext_Init(&context);
  ASSERT_EQ(MethodContext_Resize(&context, 40), 0);
  // Non-zero filling makes the check meaningful: a new block might happen to read zero already.
  std::memset(context.ctx, 0xA5, 40);
  void* block = context.ctx;
  EXPECT_EQ(NonZeroBytesWhenFreed(block, 40, [&] { MethodContext_Release(&context); }), 0);
  EXPECT_EQ(context.ctx, nullptr);
  EXPECT_EQ(context.size, 0u);
}

TEST(MethodContext, FailedResizeLeavesAnEmptyContext) {
  MethodContext context;
  MethodContext_Init(&context);
  ASSERT_EQ(MethodContext_Resize(&context, 8), 0);
  FailAllocationAt(1);
  EXPECT_EQ(MethodContext_Resize(&context, 80), TK_ERR_NO_MEMORY);
  FailAllocationAt(0);
  // The 8-byte block is given up before the larger one is requested, so a failure leaves no
  // context at all, not the old one.
  EXPECT_EQ(context.ctx, nullptr);
  EXPECT_EQ(context.size, 0u);
  MethodContext_Release(&context);
}

TEST(Identities, ClassesTypesAndMarkersArePairwiseDistinct) {
  // Classes, types and markers are told apart by address alone. If two shared one, for instance
  // because a linker folded identical dispatch functions, an object of one class would pass for
  // another.
  const std::vector<const void*> ids = {
      reinterpret_cast<const void*>(DigestClass_Dispatch),
      reinterpret_cast<const void*>(CipherClass_Dispatch),
      reinterpret_cast<const void*>(SignatureClass_Dispatch),
      reinterpret_cast<const void*>(RandomClass_Dispatch),
      &RsaPublicRawType, &RsaPrivateRawType, &Sha1Type, &Sha1WithRsaType, &Sha1AlgIdCodec,
      &RawRsaTypeOps, &Sha1TypeOps, &Sha1WithRsaTypeOps, &AlgIdCodecOps,
      &DigestClassOps, &RawRsaClassOps, &Pkcs1ClassOps, &SignatureClassOps,
      &MarkerBytes[MARKER_ALG_OBJECT], &MarkerBytes[MARKER_KEY_OBJECT],
  };
  // The set drops duplicates, so equal sizes mean that no two addresses match.
  EXPECT_EQ(std::set<const void*>(ids.begin(), ids.end()).size(), ids.size());
  // Each tag really destroys through slot 0 of its instance's operations.
  DigestInstance* digest = DigestInstance_Construct(nullptr, &Sha1Type, nullptr);
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ(digest->header.classTag, DigestClass_Dispatch);
  // Calling the tag destroys what the instance holds but not the record itself, which is why the
  // free below is still needed.
  EXPECT_EQ(digest->header.classTag(&digest->header), 0);
  Mem_Free(digest);
}

}  // namespace
