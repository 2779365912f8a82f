// The raw RSA public-key method: blocks equal OpenSSL's BN_mod_exp, the buffering rules of
// update and final, the refusals of the bind and of single blocks, cancellation and
// allocation failures, through the object API and through the method's slots.
#include "rsa_test_keys.h"

#include <random>
#include <string>

#include "bn_oracle.h"
#include "support/failing_alloc.h"
#include "toolkit/rsa.h"

namespace {

using namespace rsa_test;
using bn_test::Ossl;

const MethodList kRawList[] = {&RsaPublicMethodEntry, nullptr};

// A key holding {n, e} as public parts, and a raw RSA object over it.
struct Raw {
  KeyObject* key = nullptr;
  AlgorithmObject* object = nullptr;
  int initResult = -1;
  // Stores {n, e} in a new key and binds a new raw RSA object to it (initResult).
  Raw(const Bytes& n, const Bytes& e, const CancelCheck* cancel = nullptr) {
    RsaPublicKeyParts parts{{n.data(), (uint32_t)n.size()}, {e.data(), (uint32_t)e.size()}};
    EXPECT_EQ(KeyObj_Create(&key), 0);
    EXPECT_EQ(KeyObj_StoreKeyData(key, &RsaPublicFormat, &parts), 0);
    EXPECT_EQ(AlgObj_Create(&object), 0);
    EXPECT_EQ(AlgObj_SetType(object, AlgType_RsaPublicRaw, nullptr), 0);
    initResult = Decrypt_Init(object, key, kRawList, cancel);
  }
  // Destroys the object and the key.
  ~Raw() {
    AlgObj_Destroy(&object);
    KeyObj_Destroy(&key);
  }
  // One update; the out length through *written.
  int Update(Bytes& out, uint32_t room, const Bytes& in, uint32_t* written,
             const CancelCheck* cancel = nullptr) {
    return Decrypt_Update(object, out.data(), written, room, in.data(), (uint32_t)in.size(),
                          nullptr, cancel);
  }
  // The final call; the out length through *written.
  int Final(uint32_t* written) {
    uint8_t out[8];
    return Decrypt_Final(object, out, written, sizeof(out), nullptr, nullptr);
  }
};

// An odd modulus of exactly bits bits.
Bytes OddModulus(std::mt19937_64& rng, int bits) {
  return bn_test::OsslBytes(bn_test::Make(rng, bits, bn_test::Shape::kRandom, true).get());
}

// k bytes of a random value below n.
Bytes BlockBelow(const Bytes& n) {
  Ossl bn = bn_test::OsslFromBytes(n);
  Ossl v = bn_test::Below(bn.get());
  Bytes out(n.size());
  BN_bn2binpad(v.get(), out.data(), (int)out.size());
  return out;
}

// block^e mod n as k bytes, by OpenSSL.
Bytes Expected(const Bytes& block, const Bytes& e, const Bytes& n) {
  Ossl b = bn_test::OsslFromBytes(block), x = bn_test::OsslFromBytes(e),
       m = bn_test::OsslFromBytes(n), r(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  BN_mod_exp(r.get(), b.get(), x.get(), m.get(), ctx);
  BN_CTX_free(ctx);
  Bytes out(n.size());
  BN_bn2binpad(r.get(), out.data(), (int)out.size());
  return out;
}

TEST(RsaRaw, BlocksEqualOpenSslModExp) {
  std::mt19937_64 rng(21);
  struct Case {
    Bytes n, e;
  };
  std::vector<Case> cases;
  for (int bits : {512, 1024, 2048}) {
    for (unsigned long e : {3ul, 65537ul}) {
      EVP_PKEY* key = Key(bits, e);
      BIGNUM* n = Component(key, OSSL_PKEY_PARAM_RSA_N);
      BIGNUM* x = Component(key, OSSL_PKEY_PARAM_RSA_E);
      cases.push_back({Magnitude(n), Magnitude(x)});
      BIGNUM* d = nullptr;
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d);
      cases.push_back({Magnitude(n), Magnitude(d)});  // a full-length exponent
      BN_free(n);
      BN_free(x);
      BN_free(d);
    }
  }
  for (int bits : {9, 64, 65, 255, 1000, 2047}) {
    cases.push_back({OddModulus(rng, bits), {0x01, 0x00, 0x01}});
  }
  for (const Case& c : cases) {
    Raw raw(c.n, c.e);
    ASSERT_EQ(raw.initResult, 0);
    size_t k = c.n.size();
    Bytes in, want;
    for (int i = 0; i < 3; i++) {
      Bytes block = BlockBelow(c.n);
      in.insert(in.end(), block.begin(), block.end());
      Bytes r = Expected(block, c.e, c.n);
      want.insert(want.end(), r.begin(), r.end());
    }
    Bytes out(in.size());
    uint32_t written = 0;
    ASSERT_EQ(raw.Update(out, (uint32_t)out.size(), in, &written), 0);
    EXPECT_EQ(written, 3 * k);
    EXPECT_EQ(out, want) << "modulus of " << k << " bytes";
    EXPECT_EQ(raw.Final(&written), 0);
    EXPECT_EQ(written, 0u);
  }
}

// Update and final over a sequence of calls: what each returns, how much it writes, and that
// every written block is the right one.
TEST(RsaRaw, BufferingRules) {
  std::mt19937_64 rng(22);
  struct Call {
    bool final;
    uint32_t in;    // input bytes (update)
    uint32_t room;  // output room (update)
    int rc;
    uint32_t written;
  };
  struct Row {
    std::string name;
    int bits;
    std::vector<Call> calls;
  };
  const std::vector<Row> rows = {
      {"k = 32, one block", 256, {{false, 32, 32, 0, 32}, {true, 0, 0, 0, 0}}},
      {"k = 256, 32 bytes", 2048, {{false, 32, 256, 0, 0}, {true, 0, 0, 525, 0}}},
      {"k = 16, two blocks", 128, {{false, 32, 32, 0, 32}, {true, 0, 0, 0, 0}}},
      {"10 then 22", 256, {{false, 10, 64, 0, 0}, {false, 22, 64, 0, 32}, {true, 0, 0, 0, 0}}},
      {"room for one of two", 256, {{false, 64, 32, 536, 32}, {true, 0, 0, 0, 0}}},
      {"room below k", 256, {{false, 32, 31, 536, 0}, {true, 0, 0, 0, 0}}},
      {"partial then rest",
       256,
       {{false, 40, 64, 0, 32}, {true, 0, 0, 525, 0}, {false, 24, 64, 0, 32},
        {true, 0, 0, 0, 0}}},
      {"7 bytes thrice", 128,
       {{false, 7, 16, 0, 0}, {false, 7, 16, 0, 0}, {false, 7, 16, 0, 16}, {true, 0, 0, 525, 0}}},
      // The waiting bytes were written with the first block, so the retry after the failing
      // second block starts afresh instead of transforming them again.
      {"waiting block written, next block fails",
       128,
       {{false, 10, 64, 0, 0}, {false, 38, 16, 536, 16}, {false, 32, 32, 0, 32},
        {true, 0, 0, 0, 0}}},
      // The waiting block itself fails: its bytes stay waiting for the retry.
      {"waiting block fails",
       128,
       {{false, 10, 64, 0, 0}, {false, 38, 15, 536, 0}, {false, 6, 16, 0, 16},
        {true, 0, 0, 0, 0}}},
  };
  const Bytes e = {0x01, 0x00, 0x01};
  for (const Row& row : rows) {
    Bytes n = OddModulus(rng, row.bits);
    size_t k = n.size();
    Raw raw(n, e);
    ASSERT_EQ(raw.initResult, 0) << row.name;
    Bytes stream;     // every byte fed so far
    size_t done = 0;  // bytes of stream already transformed
    for (size_t i = 0; i < row.calls.size(); i++) {
      const Call& call = row.calls[i];
      uint32_t written = 99;
      if (call.final) {
        EXPECT_EQ(raw.Final(&written), call.rc) << row.name << " call " << i;
        EXPECT_EQ(written, call.written) << row.name << " call " << i;
        continue;
      }
      size_t waiting = stream.size() - done;  // bytes buffered before this call
      Bytes in;
      while (in.size() < call.in) {
        Bytes b = BlockBelow(n);
        in.insert(in.end(), b.begin(), b.end());
      }
      in.resize(call.in);
      // Keep each k-byte block of the stream below n: only whole blocks are checked.
      stream.insert(stream.end(), in.begin(), in.end());
      Bytes out(call.room + 8, 0xEE);
      EXPECT_EQ(raw.Update(out, call.room, in, &written), call.rc) << row.name << " call " << i;
      EXPECT_EQ(written, call.written) << row.name << " call " << i;
      for (size_t at = 0; at < written; at += k) {
        Bytes block(stream.begin() + done, stream.begin() + done + k);
        EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + k), Expected(block, e, n))
            << row.name << " call " << i;
        done += k;
      }
      EXPECT_EQ(out[call.room], 0xEE) << row.name;  // nothing past the room
      if (call.rc != 0) {
        // A failing call consumes exactly the blocks it wrote; the bytes that were waiting
        // stay waiting only when no block was written.
        stream.resize(written == 0 ? done + waiting : done);
      }
    }
  }
}

TEST(RsaRaw, BindRefusesModuliAbove2048Bits) {
  std::mt19937_64 rng(23);
  const Bytes e = {0x03};
  Raw big(OddModulus(rng, 2049), e);
  EXPECT_EQ(big.initResult, 533);
  Raw ok(OddModulus(rng, 2048), e);
  EXPECT_EQ(ok.initResult, 0);

  // Slot 0 counts significant bits: a leading 00 byte does not count.
  Bytes n = OddModulus(rng, 2048);
  n.insert(n.begin(), 0);
  RsaPublicKeyParts parts{{n.data(), (uint32_t)n.size()}, {e.data(), 1}};
  uint32_t size = 0;
  EXPECT_EQ(RsaMethod_ContextSize(&size, &parts, nullptr), 0);
  EXPECT_EQ(size, sizeof(RsaMethodContext));
  RsaMethodContext context;
  ASSERT_EQ(RsaMethod_Init(&context, &parts, nullptr, 0, nullptr), 0);
  EXPECT_EQ(context.k, 256u);
  uint32_t blockLength = 0;
  EXPECT_EQ(RsaMethod_BlockLength(&context, &blockLength), 0);
  EXPECT_EQ(blockLength, 256u);
  RsaMethod_ReleaseContext(&context);
}

// Single blocks: value 1, values not below n, exponent zero, zero and even moduli, and the
// same buffer as input and output.
TEST(RsaRaw, BlockValuesAndModuli) {
  std::mt19937_64 rng(24);
  Bytes n = OddModulus(rng, 512);
  const size_t k = n.size();
  Bytes one(k, 0);
  one[k - 1] = 1;
  Bytes out(k);
  uint32_t written = 0;
  {
    Raw raw(n, {0x01, 0x00, 0x01});
    ASSERT_EQ(raw.Update(out, (uint32_t)k, one, &written), 0);
    EXPECT_EQ(out, one);
    EXPECT_EQ(raw.Update(out, (uint32_t)k, n, &written), 524);  // block = n
    EXPECT_EQ(raw.Update(out, (uint32_t)k - 1, n, &written), 536);  // the room comes first
    Bytes above = n;
    above[k - 1]++;
    EXPECT_EQ(raw.Update(out, (uint32_t)k, above, &written), 524);
  }
  {
    Raw raw(n, {});  // exponent zero: every block below n gives 1
    ASSERT_EQ(raw.Update(out, (uint32_t)k, BlockBelow(n), &written), 0);
    EXPECT_EQ(out, one);
  }
  {
    Raw raw({0x00}, {0x03});  // modulus zero: binds with k = 1, every block 533
    ASSERT_EQ(raw.initResult, 0);
    Bytes o(1);
    EXPECT_EQ(raw.Update(o, 1, {0x00}, &written), 533);
  }
  {
    Bytes even = n;
    even[k - 1] &= 0xFE;
    Raw raw(even, {0x03});
    ASSERT_EQ(raw.initResult, 0);
    EXPECT_EQ(raw.Update(out, (uint32_t)k, one, &written), 533);
  }
  {
    Raw raw({0x01}, {0x03});  // modulus 1: no block is below it
    Bytes o(1);
    EXPECT_EQ(raw.Update(o, 1, {0x00}, &written), 524);
  }
  // In place, through the method's own block operation.
  Bytes e = {0x01, 0x00, 0x01};
  RsaPublicKeyParts parts{{n.data(), (uint32_t)k}, {e.data(), 3}};
  RsaMethodContext context;
  ASSERT_EQ(RsaMethod_Init(&context, &parts, nullptr, 0, nullptr), 0);
  Bytes block = BlockBelow(n);
  Bytes want = Expected(block, e, n);
  ASSERT_EQ(RsaMethod_TransformBlock(&context, block.data(), &written, (uint32_t)k,
                                     block.data(), nullptr), 0);
  EXPECT_EQ(written, k);
  EXPECT_EQ(block, want);
  uint32_t length = 0;
  const std::pair<uint32_t, uint32_t> lengths[] = {
      {0, 0}, {1, (uint32_t)k}, {(uint32_t)k, (uint32_t)k}, {(uint32_t)k + 1, 2 * (uint32_t)k}};
  for (auto [in, want] : lengths) {
    EXPECT_EQ(RsaMethod_OutputLength(&context, &length, in), 0);
    EXPECT_EQ(length, want) << in;
  }
  RsaMethod_ReleaseContext(&context);
}

// An input length whose sum with the waiting bytes wraps in 32 bits is no short input: the
// waiting block is completed and written, the next block stops at the room, and only the
// bytes of the completed block are read.
TEST(RsaRaw, UpdateLengthThatWrapsWithTheWaitingBytes) {
  std::mt19937_64 rng(27);
  Bytes n = OddModulus(rng, 256);
  const uint32_t k = (uint32_t)n.size();
  Bytes e = {0x01, 0x00, 0x01};
  RsaPublicKeyParts parts{{n.data(), k}, {e.data(), 3}};
  for (uint32_t waiting : {10u, 31u}) {
    SCOPED_TRACE(waiting);
    RsaMethodContext context;
    ASSERT_EQ(RsaMethod_Init(&context, &parts, nullptr, 0, nullptr), 0);
    Bytes block = BlockBelow(n);
    uint32_t written = 99;
    ASSERT_EQ(RsaMethod_Update(&context, nullptr, &written, 0, block.data(), waiting, nullptr),
              0);
    ASSERT_EQ(context.buffered, waiting);
    Bytes out(k + 8, 0xEE);
    uint32_t huge = 0xFFFFFFFFu - waiting + 5;  // waiting + huge is 4 in 32 bits
    EXPECT_EQ(RsaMethod_Update(&context, out.data(), &written, k, block.data() + waiting, huge,
                               nullptr),
              (int)MC_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, k);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + k), Expected(block, e, n));
    EXPECT_EQ(out[k], 0xEE);
    EXPECT_EQ(context.buffered, 0u);
    RsaMethod_ReleaseContext(&context);
  }
}

// The block of waiting input bytes reads zero when the context is released.
TEST(RsaRaw, ReleasedContextClearsItsBlock) {
  std::mt19937_64 rng(28);
  Bytes n = OddModulus(rng, 512);
  Bytes e = {0x03};
  RsaPublicKeyParts parts{{n.data(), (uint32_t)n.size()}, {e.data(), 1}};
  RsaMethodContext context;
  ASSERT_EQ(RsaMethod_Init(&context, &parts, nullptr, 0, nullptr), 0);
  Bytes waiting(20, 0x77);
  uint32_t written = 0;
  ASSERT_EQ(RsaMethod_Update(&context, nullptr, &written, 0, waiting.data(), 20, nullptr), 0);
  const uint8_t* block = context.block;
  EXPECT_EQ(toolkit_test::NonZeroBytesWhenFreed(block, context.k,
                                                [&] { RsaMethod_ReleaseContext(&context); }),
            0);
  EXPECT_EQ(context.block, nullptr);
}

// Cancellation reported by the caller's check gives 519.
TEST(RsaRaw, CancellationGives519) {
  std::mt19937_64 rng(25);
  Bytes n = OddModulus(rng, 1024);
  Raw raw(n, {0x01, 0x00, 0x01});
  CancelCheck cancel{[](void*) { return 1; }, nullptr};
  Bytes out(n.size());
  uint32_t written = 0;
  EXPECT_EQ(raw.Update(out, (uint32_t)n.size(), BlockBelow(n), &written, &cancel), 519);
  EXPECT_EQ(written, 0u);
}

// Every allocation of a whole raw operation (key, object, bind, two blocks) failing in turn:
// 518 each time until the run completes, nothing leaked.
TEST(RsaRaw, AllocationFailureSweep) {
  std::mt19937_64 rng(26);
  Bytes n = OddModulus(rng, 1024);
  Bytes e = {0x01, 0x00, 0x01};
  Bytes in = BlockBelow(n);
  Bytes second = BlockBelow(n);
  in.insert(in.end(), second.begin(), second.end());
  toolkit_test::SweepAllocationFailures(
      [&] {
        KeyObject* key = nullptr;
        AlgorithmObject* object = nullptr;
        RsaPublicKeyParts parts{{n.data(), (uint32_t)n.size()}, {e.data(), 3}};
        int rc = KeyObj_Create(&key);
        if (rc == 0) rc = KeyObj_StoreKeyData(key, &RsaPublicFormat, &parts);
        if (rc == 0) rc = AlgObj_Create(&object);
        if (rc == 0) rc = AlgObj_SetType(object, AlgType_RsaPublicRaw, nullptr);
        if (rc == 0) rc = Decrypt_Init(object, key, kRawList, nullptr);
        Bytes out(in.size());
        uint32_t written = 0;
        if (rc == 0) {
          rc = Decrypt_Update(object, out.data(), &written, (uint32_t)out.size(), in.data(),
                              (uint32_t)in.size(), nullptr, nullptr);
        }
        AlgObj_Destroy(&object);
        KeyObj_Destroy(&key);
        return rc;
      },
      [](int k, int rc, bool hit) { EXPECT_EQ(rc, hit ? 518 : 0) << "allocation " << k; });
}

}  // namespace
