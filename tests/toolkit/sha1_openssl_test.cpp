// SHA-1 against OpenSSL and the standard's examples, through the object API and directly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "toolkit/sha1.h"

namespace {

using Bytes = std::vector<uint8_t>;

// OpenSSL's SHA-1 of data.
Bytes OpenSslSha1(const Bytes& data) {
  // A SHA-1 digest is 20 bytes, so the buffer is sized before EVP_Digest writes through its
  // pointer.
  Bytes out(20);
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha1(), nullptr), 1);
  return out;
}

// Lower-case hex of bytes.
std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    // The high nibble goes first, so 0xA9 becomes "a9" and the result compares directly with the
    // usual printed form.
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// A SHA-1 algorithm object initialised with the one-entry list; destroyed with the fixture.
struct Sha1Object {
  AlgorithmObject* object = nullptr;
  Sha1Object() {
    // The type is set before Digest_Init, which takes a null-terminated method list. The checks
    // are EXPECT because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_EQ(AlgObj_Create(&object), 0);
    EXPECT_EQ(AlgObj_SetType(object, AlgType_Sha1, nullptr), 0);
    const MethodList list[] = {&Sha1MethodEntry, nullptr};
    EXPECT_EQ(Digest_Init(object, nullptr, list, nullptr), 0);
  }
  ~Sha1Object() { AlgObj_Destroy(&object); }
  // Feeds data in pieces of the given lengths (the rest in one piece) and takes the digest.
  Bytes Digest(const Bytes& data, const std::vector<size_t>& pieces = {}) {
    // The offset of the first byte not yet fed. The pieces must add up to no more than
    // data.size(), or the subtraction for the last update would wrap.
    size_t at = 0;
    for (size_t piece : pieces) {
      EXPECT_EQ(Digest_Update(object, data.data() + at, static_cast<uint32_t>(piece), nullptr), 0);
      at += piece;
    }
    // This update runs even when nothing is left, so an empty message still makes one call of
    // length 0.
    EXPECT_EQ(Digest_Update(object, data.data() + at, static_cast<uint32_t>(data.size() - at),
                            nullptr), 0);
    Bytes out(20);
    uint32_t outLength = 0;
    EXPECT_EQ(Digest_Final(object, out.data(), &outLength, 20, nullptr), 0);
    EXPECT_EQ(outLength, 20u);
    return out;
  }
};

TEST(Sha1, KnownAnswersOfTheStandard) {
  struct Case {
    std::string piece;
    int repeat;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000, 'a'), 1000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    Sha1Object sha;
    Bytes data;
    std::vector<size_t> pieces;
    for (int i = 0; i < c.repeat; i++) {
      data.insert(data.end(), c.piece.begin(), c.piece.end());
      pieces.push_back(c.piece.size());
    }
    // Digest feeds the remainder itself, so the last piece is dropped: the million-byte case makes
    // 999 listed updates of 1000 bytes plus a final one, and a case with repeat 1 goes in whole.
    pieces.pop_back();
    EXPECT_EQ(Hex(sha.Digest(data, pieces)), c.digest) << c.piece.substr(0, 10);
  }
}

// Lengths 0 to 200 span more than three 64-byte blocks, so they cross each padding edge in that
// range, such as 55 to 56, where the 8-byte length no longer fits in the same block.
TEST(Sha1, EveryLengthUpTo200MatchesOpenSsl) {
  std::mt19937 rng(1);
  Sha1Object sha;  // one object: each final leaves the context ready for the next message
  for (size_t n = 0; n <= 200; n++) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(Hex(sha.Digest(data)), Hex(OpenSslSha1(data))) << "length " << n;
  }
}

TEST(Sha1, RandomSplitsMatchOpenSsl) {
  std::mt19937 rng(2);
  for (int round = 0; round < 300; round++) {
    Bytes data(rng() % 3000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<size_t> pieces;
    size_t left = data.size();
    while (left > 0 && rng() % 4 != 0) {
      // A quarter of the pieces are deliberately empty. The others never exceed what is left: with
      // 10 bytes left the draw is 0 to 10, with 150 or more it is 0 to 149, so left cannot
      // underflow.
      size_t piece = rng() % 4 == 0 ? 0 : rng() % (left < 150 ? left + 1 : 150);
      pieces.push_back(piece);
      left -= piece;
    }
    Sha1Object sha;
    EXPECT_EQ(Hex(sha.Digest(data, pieces)), Hex(OpenSslSha1(data))) << "round " << round;
  }
}

TEST(Sha1, LowCountWrapCarriesIntoTheHighWordAndTheBitLength) {
  // Both sides start as if 2^32 - 64 bytes had been hashed; only the counts matter for the
  // padding, so equal chaining values and counts must give equal digests.
  for (uint32_t fed : {0xFFFFFFC0u, 0xE0000000u}) {
    // Both starting counts are multiples of 64, which agrees with the empty block buffer that a
    // fresh init leaves.
    Sha1Context ours;
    Sha1_Init(&ours);
    ours.countLow = fed;
    ours.countHigh = 0x11;
    SHA_CTX theirs;
    SHA1_Init(&theirs);
    uint64_t bytes = (uint64_t{0x11} << 32) | fed;
    // OpenSSL counts bits in two 32-bit words, so the byte count is multiplied by 8 across them:
    // 0x11E0000000 bytes gives Nl 0 and Nh 0x8F.
    theirs.Nl = static_cast<SHA_LONG>(bytes << 3);
    theirs.Nh = static_cast<SHA_LONG>(bytes >> 29);
    Bytes data(100, 0x5a);
    Sha1_Update(&ours, data.data(), 100);
    SHA1_Update(&theirs, data.data(), 100);
    // Adding 100 to 0xFFFFFFC0 wraps to 0x24 and carries, giving 0x12; 0xE0000000 becomes
    // 0xE0000064 and the high word stays 0x11.
    EXPECT_EQ(ours.countHigh, fed > 0xFFFFFFFFu - 100 ? 0x12u : 0x11u);
    Bytes a(20), b(20);
    Sha1_Final(&ours, a.data());
    SHA1_Final(b.data(), &theirs);
    EXPECT_EQ(Hex(a), Hex(b));
  }
}

// What the buffering layer hands to its compression function; the blocks are not read.
struct CompressLog {
  uint64_t calls = 0;
  const uint8_t* first = nullptr;
  const uint8_t* second = nullptr;
};
CompressLog g_compressLog;

// A compression function that only notes its calls.
void NoteCompress(Sha1Context*, const uint8_t* block) {
  if (g_compressLog.calls == 0) g_compressLog.first = block;
  if (g_compressLog.calls == 1) g_compressLog.second = block;
  g_compressLog.calls++;
}

TEST(Sha1, UpdateLengthThatWrapsWithTheBufferedBytes) {
  // Close to 4 GiB of input as address space only: the layer reads the bytes that fill the
  // buffered block and the tail it keeps, and hands the rest to the compression function.
  const size_t span = size_t{1} << 32;
  void* map = mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const uint8_t* data = static_cast<const uint8_t*>(map);
  for (uint32_t buffered : {10u, 63u}) {
    SCOPED_TRACE(buffered);
    uint32_t length = 0xFFFFFFFFu - buffered + 5;  // buffered + length is 4 in 32 bits
    Sha1Context context;
    Sha1_Init(&context);
    context.countLow = buffered;
    g_compressLog = CompressLog{};
    Md_Update(&context, data, length, NoteCompress);
    uint32_t fill = SHA1_BLOCK_LENGTH - buffered;
    EXPECT_EQ(g_compressLog.calls, 1 + (length - fill) / SHA1_BLOCK_LENGTH);
    EXPECT_EQ(g_compressLog.first, context.block);  // the buffered block is completed first
    EXPECT_EQ(g_compressLog.second, data + fill);
    EXPECT_EQ(context.countLow, 4u);
    EXPECT_EQ(context.countHigh, 1u);
  }
  munmap(map, span);
}

TEST(Sha1, FinalWithTooLittleRoomChangesNothing) {
  Sha1Object sha;
  const Bytes abc = {'a', 'b', 'c'};
  ASSERT_EQ(Digest_Update(sha.object, abc.data(), 3, nullptr), 0);
  // The 0xEE fill and the length 77 are markers that reveal any write by the refused call, which
  // offers 19 bytes, one too few.
  Bytes out(20, 0xEE);
  uint32_t outLength = 77;
  EXPECT_EQ(Digest_Final(sha.object, out.data(), &outLength, 19, nullptr), TK_ERR_ROOM);
  EXPECT_EQ(outLength, 77u);
  EXPECT_EQ(out, Bytes(20, 0xEE));
  // Getting the digest of "abc" here shows that the refused final left the hashed message intact.
  EXPECT_EQ(Digest_Final(sha.object, out.data(), &outLength, 20, nullptr), 0);
  EXPECT_EQ(Hex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // A second final without updates digests the empty message.
  EXPECT_EQ(Digest_Final(sha.object, out.data(), &outLength, 20, nullptr), 0);
  EXPECT_EQ(Hex(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, SecondInitStartsAFreshMessage) {
  Sha1Object sha;
  // 70 bytes are one full block plus 6 buffered bytes, so the second init has to reset both the
  // chaining values and the buffer.
  const Bytes junk(70, 1), abc = {'a', 'b', 'c'};
  ASSERT_EQ(Digest_Update(sha.object, junk.data(), 70, nullptr), 0);
  const MethodList list[] = {&Sha1MethodEntry, nullptr};
  ASSERT_EQ(Digest_Init(sha.object, nullptr, list, nullptr), 0);
  EXPECT_EQ(Hex(sha.Digest(abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, DigestLengthSlotAndContextSize) {
  uint32_t v = 0;
  EXPECT_EQ(Sha1MethodOps.own.digest(nullptr, &v), 0);
  EXPECT_EQ(v, 20u);
  EXPECT_EQ(Sha1MethodOps.contextSize.digest(&v, nullptr), 0);
  EXPECT_EQ(v, 92u);
}

}  // namespace
