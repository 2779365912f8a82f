// PKCS#1 v1.5 blocks over a stand-in raw method that passes blocks through unchanged, so
// that every padding byte the instance writes or reads is visible: init sizes, accumulation,
// padding of types 01 and 02, stripping and the length rules of decrypt final.
#include <gtest/gtest.h>

#include <vector>

#include "support/failing_alloc.h"
#include "support/fake_methods.h"
#include "toolkit/pkcs1.h"

namespace {

using namespace toolkit_test;
using Bytes = std::vector<uint8_t>;

const MethodEntry kPublicDecrypt = {&RsaPublicRawType, METHOD_DIR_DECRYPT, nullptr,
                                    &FakeCipherOps[0]};
const MethodEntry kPublicEncrypt = {&RsaPublicRawType, METHOD_DIR_ENCRYPT, nullptr,
                                    &FakeCipherOps[0]};
const MethodEntry kPrivateDecrypt = {&RsaPrivateRawType, METHOD_DIR_DECRYPT, nullptr,
                                     &FakeCipherOps[0]};
const MethodEntry kPrivateEncrypt = {&RsaPrivateRawType, METHOD_DIR_ENCRYPT, nullptr,
                                     &FakeCipherOps[0]};
const MethodList kList[] = {&kPublicDecrypt, &kPublicEncrypt, &kPrivateDecrypt,
                            &kPrivateEncrypt, nullptr};

// A scripted random generator: a random-class instance that hands out g_randomScript.
Bytes g_randomScript;
size_t g_randomAt = 0;

// Random slot 0: nothing to release; 0.
int RandomDestroy(AlgorithmInstance*) { return 0; }
// Random slot 3: the next scripted bytes; 0, or 520 once the script runs dry.
int RandomGenerate(AlgorithmInstance*, uint8_t* out, uint32_t length, const CancelCheck*) {
  for (uint32_t i = 0; i < length; i++) {
    if (g_randomAt == g_randomScript.size()) return TK_ERR_INVALID;
    out[i] = g_randomScript[g_randomAt++];
  }
  return 0;
}
const ClassOps kRandomOps = {.random = {RandomDestroy, nullptr, nullptr, RandomGenerate}};
// Type slot 1 of the scripted random type: a random-class instance.
AlgorithmInstance* CreateRandom(const AlgorithmType*, AlgorithmObject*) {
  auto* instance = static_cast<AlgorithmInstance*>(Mem_Alloc(sizeof(AlgorithmInstance)));
  instance->classTag = RandomClass_Dispatch;
  instance->classOps = &kRandomOps;
  return instance;
}
const AlgorithmTypeOps kRandomTypeOps = {AlgType_SetNoParams, CreateRandom,
                                         AlgType_DeriveUnsupported};
const AlgorithmType kRandomType = {&kRandomTypeOps, 990};

// One PKCS#1 instance of either side, bound to the pass-through method with block length k.
struct Side {
  Pkcs1Instance* p;
  explicit Side(bool isPublic) {
    p = isPublic ? Pkcs1Instance_ConstructPublic(nullptr) : Pkcs1Instance_ConstructPrivate(nullptr);
  }
  ~Side() {
    Pkcs1Instance_Destroy(H());
    Mem_Free(p);
  }
  // The instance header.
  AlgorithmInstance* H() { return &p->cipher.header; }
  // Init for a direction with the pass-through method reporting block length k; its code.
  int Init(bool encrypt, uint32_t k) {
    g_fake[0].blockLength = k;
    return encrypt ? Pkcs1Instance_EncryptInit(H(), nullptr, kList, nullptr)
                   : Pkcs1Instance_DecryptInit(H(), nullptr, kList, nullptr);
  }
  // Accumulates in; its code (the out length must come back 0).
  int Add(const Bytes& in) {
    uint32_t len = 99;
    int rc = Pkcs1Instance_Accumulate(H(), nullptr, &len, 0, in.data(),
                                      static_cast<uint32_t>(in.size()), nullptr, nullptr);
    EXPECT_EQ(len, 0u);
    return rc;
  }
  // Decrypt init, the block accumulated, decrypt final into *out; the final's code.
  int Decrypt(const Bytes& block, Bytes* out, uint32_t room = 64) {
    EXPECT_EQ(Init(false, static_cast<uint32_t>(block.size())), 0);
    int rc = Add(block);
    if (rc != 0) return rc;
    out->assign(room, 0);
    uint32_t len = 0;
    rc = Pkcs1Instance_DecryptFinal(H(), out->data(), &len, room, nullptr, nullptr);
    out->resize(rc == 0 ? len : 0);
    if (rc == TK_ERR_ROOM) out->assign(len, 0);
    return rc;
  }
  // Encrypt init, data accumulated, encrypt final into *out; the first failing code or 0.
  int Encrypt(uint32_t k, const Bytes& data, Bytes* out, AlgorithmObject* random = nullptr) {
    EXPECT_EQ(Init(true, k), 0);
    int rc = Add(data);
    if (rc != 0) return rc;
    out->assign(k, 0xEE);
    uint32_t len = 0;
    rc = Pkcs1Instance_EncryptFinal(H(), out->data(), &len, k, random, nullptr);
    out->resize(rc == 0 ? len : 0);
    return rc;
  }
};

// 00 type, n padding bytes of value pad, 00, data.
Bytes Block(uint8_t type, size_t n, uint8_t pad, const Bytes& data) {
  Bytes b = {0x00, type};
  b.insert(b.end(), n, pad);
  b.push_back(0x00);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

class Pkcs1Block : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakes(); }
};

TEST_F(Pkcs1Block, InitNeedsTwelveBytesAndSetsTheRoom) {
  Side pub(true);
  EXPECT_EQ(pub.Init(false, 11), TK_ERR_UNSUPPORTED);
  EXPECT_EQ(pub.Init(false, 12), 0);
  EXPECT_EQ(pub.p->room, 12u);
  EXPECT_EQ(pub.p->blockSize, 12u);
  EXPECT_EQ(pub.Init(true, 12), 0);
  EXPECT_EQ(pub.p->room, 1u);
  EXPECT_EQ(pub.Add({1, 2}), TK_ERR_BAD_LENGTH);
  EXPECT_EQ(pub.p->filled, 0u);
  EXPECT_EQ(pub.Add({1}), 0);
  uint32_t k = 0;
  EXPECT_EQ(Pkcs1Instance_BlockLength(pub.H(), &k), TK_ERR_UNSUPPORTED);
}

TEST_F(Pkcs1Block, DecryptFinalTable) {
  const Bytes data = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5};
  const Bytes five = {1, 2, 3, 4, 5};
  Bytes startsOne = Block(1, 8, 0xFF, five), startsZeroZero = startsOne, otherEnd = startsOne;
  startsOne[0] = 0x01;
  startsZeroZero[1] = 0x00;
  otherEnd[10] = 0x01;
  Bytes noEndTwo = Block(2, 13, 0x01, {});
  noEndTwo.back() = 0x01;
  struct Case {
    const char* what;
    bool publicSide;  // public: strips type 01; private: strips type 02
    Bytes block;      // 16 bytes, the modulus length
    int expected;
    Bytes recovered;
  };
  const Case cases[] = {
      {"type 1, 8 FF", true, Block(1, 8, 0xFF, data), 0, data},
      {"type 1, 7 FF", true, Block(1, 7, 0xFF, Bytes(6, 0xD1)), 524, {}},
      {"type 1, empty padding", true, Block(1, 0, 0xFF, Bytes(13, 0xD1)), 524, {}},
      {"type 1, empty data", true, Block(1, 13, 0xFF, {}), 0, {}},
      {"starts 01", true, startsOne, 524, {}},
      {"starts 00 00", true, startsZeroZero, 524, {}},
      {"FF to the end", true, Bytes{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 524, {}},
      {"padding ends in 01", true, otherEnd, 524, {}},
      {"type 2 on the public side", true, Block(2, 8, 0x55, data), 524, {}},
      {"type 2, 8 random", false, Block(2, 8, 0x55, data), 0, data},
      {"type 2, empty padding", false, Block(2, 0, 0x55, Bytes(13, 1)), 524, {}},
      {"type 2, no end", false, noEndTwo, 524, {}},
      {"type 1 on the private side", false, Block(1, 8, 0xFF, data), 524, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.block.size(), 16u) << c.what;
    Side side(c.publicSide);
    Bytes out;
    EXPECT_EQ(side.Decrypt(c.block, &out), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(out, c.recovered) << c.what;
    }
    EXPECT_EQ(side.p->filled, 0u) << c.what;
  }
}

TEST_F(Pkcs1Block, StripLevelAcceptsEmptyPadding) {
  Side pub(true), priv(false);
  ASSERT_EQ(pub.Init(false, 16), 0);
  ASSERT_EQ(priv.Init(false, 16), 0);
  const Bytes one = Block(1, 0, 0xFF, {7, 8}), two = Block(2, 0, 0xFF, {7, 8});
  Mem_Copy(pub.p->block, one.data(), 5);
  Mem_Copy(priv.p->block, two.data(), 5);
  Item out{};
  EXPECT_EQ(Pkcs1_StripType1(pub.p, &out, 5), 0);
  EXPECT_EQ(out.length, 2u);
  EXPECT_EQ(out.data, pub.p->block + 3);
  EXPECT_EQ(Pkcs1_StripType2(priv.p, &out, 5), 0);
  EXPECT_EQ(out.length, 2u);
  EXPECT_EQ(Pkcs1_StripType1(pub.p, &out, 2), TK_ERR_BAD_DATA);
}

TEST_F(Pkcs1Block, RoomTooSmallTellsTheLengthNeeded) {
  Side pub(true);
  Bytes out;
  EXPECT_EQ(pub.Decrypt(Block(1, 8, 0xFF, {1, 2, 3, 4, 5}), &out, 4), TK_ERR_ROOM);
  EXPECT_EQ(out.size(), 5u);
}

TEST_F(Pkcs1Block, TooMuchInputIsRefusedBeforeAnyWork) {
  Side pub(true);
  ASSERT_EQ(pub.Init(false, 16), 0);
  EXPECT_EQ(pub.Add(Bytes(17, 1)), TK_ERR_BAD_LENGTH);
  EXPECT_EQ(pub.p->filled, 0u);
  EXPECT_EQ(g_fake[0].updateCalls, 0);
  // Lengths whose sum with the bytes already held wraps in 32 bits are refused as well; none
  // of their bytes is read.
  const uint8_t few[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Row {
    uint32_t held;
    uint32_t more;
  } rows[] = {{5, 0xFFFFFFFFu - 4}, {5, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu}, {15, 0xFFFFFFF2u}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.more);
    ASSERT_EQ(pub.Init(false, 16), 0);
    ASSERT_EQ(pub.Add(Bytes(row.held, 1)), 0);
    uint32_t len = 99;
    EXPECT_EQ(Pkcs1Instance_Accumulate(pub.H(), nullptr, &len, 0, few, row.more, nullptr,
                                       nullptr),
              TK_ERR_BAD_LENGTH);
    EXPECT_EQ(pub.p->filled, row.held);
  }
}

TEST_F(Pkcs1Block, BlockReadsZeroWhenFreed) {
  // Destroyed, and replaced by the block of a bind with another modulus length.
  for (bool destroy : {true, false}) {
    SCOPED_TRACE(destroy);
    Side pub(true);
    ASSERT_EQ(pub.Init(false, 16), 0);
    ASSERT_EQ(pub.Add(Bytes(16, 0x5C)), 0);
    const void* block = pub.p->block;
    EXPECT_EQ(NonZeroBytesWhenFreed(block, 16,
                                    [&] {
                                      if (destroy)
                                        Pkcs1Instance_Destroy(pub.H());
                                      else
                                        EXPECT_EQ(pub.Init(false, 4096), 0);
                                    }),
              0);
  }
}

TEST_F(Pkcs1Block, TypeOnePadding) {
  Side priv(false);
  Bytes out;
  ASSERT_EQ(priv.Encrypt(12, {}, &out), 0);
  EXPECT_EQ(out, Block(1, 9, 0xFF, {}));
  ASSERT_EQ(priv.Encrypt(12, {0x42}, &out), 0);
  EXPECT_EQ(out, Block(1, 8, 0xFF, {0x42}));
  ASSERT_EQ(priv.Encrypt(40, Bytes(29, 0x17), &out), 0);
  EXPECT_EQ(out, Block(1, 8, 0xFF, Bytes(29, 0x17)));
  EXPECT_EQ(priv.p->filled, 0u);
  EXPECT_EQ(priv.Encrypt(40, Bytes(30, 0x17), &out), TK_ERR_BAD_LENGTH);
}

TEST_F(Pkcs1Block, TypeTwoPaddingDrawsNonZeroRandomBytes) {
  AlgorithmObject* random = nullptr;
  ASSERT_EQ(AlgObj_Create(&random), 0);
  ASSERT_EQ(AlgObj_AttachType(random, &kRandomType, nullptr), 0);
  Side pub(true);
  Bytes out;
  // Not initialised yet: 538; no random object: 539.
  EXPECT_EQ(pub.Encrypt(12, {0x42}, &out, random), TK_ERR_RANDOM_NOT_READY);
  EXPECT_EQ(pub.Encrypt(12, {0x42}, &out, nullptr), TK_ERR_BAD_RANDOM);
  random->flags |= ALGOBJ_INITIALISED;
  g_randomScript = {0, 1, 2, 0, 0, 3, 4, 5, 6, 7, 0, 8};
  g_randomAt = 0;
  ASSERT_EQ(pub.Encrypt(12, {0x42}, &out, random), 0);
  EXPECT_EQ(out, (Bytes{0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0x42}));
  // A generator that runs dry fails the padding with its own code.
  g_randomAt = 0;
  g_randomScript = {9, 9, 9};
  EXPECT_EQ(pub.Encrypt(12, {0x42}, &out, random), TK_ERR_INVALID);
  AlgObj_Destroy(&random);
}

TEST_F(Pkcs1Block, FailedBlockAllocationLeavesNothingToFreeTwice) {
  for (int k = 1; k <= 3; k++) {
    Side pub(true);
    ASSERT_EQ(pub.Init(false, 16), 0);  // context and a 16-byte block
    FailAllocationAt(k);
    int rc = pub.Init(false, 32);  // a new context size and block size
    bool hit = AllocationFailureHit();
    FailAllocationAt(0);
    EXPECT_EQ(rc, hit ? TK_ERR_NO_MEMORY : 0) << k;
    if (hit && pub.p->block == nullptr) {
      EXPECT_EQ(pub.p->blockSize, 0u);
    }
  }  // each Side destroys its instance: no double free, nothing leaked
}

}  // namespace
