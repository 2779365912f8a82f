// Allocation failures at every allocation of a SHA-1 digest and of a keyed method binding:
// each run gives 518 (or succeeds once past the last allocation), leaks nothing, and the
// objects still destroy cleanly.
#include <gtest/gtest.h>

#include "support/failing_alloc.h"
#include "support/fake_methods.h"
#include "toolkit/sha1.h"

namespace {

using namespace toolkit_test;

// The expectation of one sweep run: 518 exactly when the failure was handed out.
void ExpectNoMemoryOrSuccess(int k, int rc, bool hit) {
  EXPECT_EQ(rc, hit ? TK_ERR_NO_MEMORY : 0) << "allocation " << k;
}

TEST(AllocationSweep, Sha1Digest) {
  const uint8_t data[150] = {1, 2, 3};
  int allocations = SweepAllocationFailures(
      [&] {
        AlgorithmObject* object = nullptr;
        int rc = AlgObj_Create(&object);
        if (rc == 0) rc = AlgObj_SetType(object, AlgType_Sha1, nullptr);
        const MethodList list[] = {&Sha1MethodEntry, nullptr};
        if (rc == 0) rc = Digest_Init(object, nullptr, list, nullptr);
        if (rc == 0) rc = Digest_Update(object, data, sizeof(data), nullptr);
        uint8_t out[20];
        uint32_t len = 0;
        if (rc == 0) rc = Digest_Final(object, out, &len, 20, nullptr);
        AlgObj_Destroy(&object);
        return rc;
      },
      ExpectNoMemoryOrSuccess);
  EXPECT_GE(allocations, 5);  // object, pairs, entries, instance, context
}

TEST(AllocationSweep, KeyedMethodBinding) {
  static const MethodEntry keyed = {&RsaPublicRawType, METHOD_DIR_DECRYPT, &DerivedFormat,
                                    &FakeCipherOps[0]};
  int stored = 3;
  ResetFakes();
  g_fake[0].installRelease = true;
  SweepAllocationFailures(
      [&] {
        AlgorithmObject* object = nullptr;
        KeyObject* key = nullptr;
        int rc = KeyObj_Create(&key);
        if (rc == 0) rc = KeyObj_SetKeyData(key, GetStoredFormat, &stored);
        if (rc == 0) rc = AlgObj_Create(&object);
        if (rc == 0) rc = AlgObj_SetType(object, AlgType_RsaPublicRaw, nullptr);
        const MethodList list[] = {&keyed, nullptr};
        if (rc == 0) rc = Decrypt_Init(object, key, list, nullptr);
        if (rc == 0) rc = Decrypt_Init(object, key, list, nullptr);  // rebinds on the cache
        AlgObj_Destroy(&object);
        KeyObj_Destroy(&key);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(key, nullptr);
        return rc;
      },
      ExpectNoMemoryOrSuccess);
  // Every installed release callback ran exactly once: one per successful bind.
  EXPECT_EQ(g_fake[0].releaseCalls, g_fake[0].initCalls);
}

}  // namespace
