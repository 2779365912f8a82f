// Sealed values against the stand-in provider and directory SDK: seal and unseal round trips
// (lengths, padding, the extra parameter), the layout of a sealed value, the DER headers, and
// the codes for malformed, tampered and truncated values, a different partition key, a
// provider that is down and allocations that fail. Every test checks that no provider object
// and no output is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "directory/kovo_directory.h"
#include "lsm/lsm_keyseal.h"
#include "lsm/lsm_proof.h"
#include "platform/provider_identifiers.h"
#include "platform/vemsdk.h"
#include "provider/ksr_stub_table.h"
#include "provider/provider_client.h"
#include "provider/provider_standin.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The module identity token a load hook passes: a word holding its own address.
uintptr_t identityToken = reinterpret_cast<uintptr_t>(&identityToken);

// aes128-CBC, 2.16.840.1.101.3.4.1.2: a content cipher with a 16-byte confounder.
constexpr uint8_t kAes128Cbc[11] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                    0x65, 0x03, 0x04, 0x01, 0x02};
// An object identifier the provider does not know as a cipher.
constexpr uint8_t kUnknownOid[5] = {0x06, 0x03, 0x2A, 0x03, 0x04};
// The codes of sealed values as their callers rely on them.
constexpr int32_t kNoKeySize = -1401;    // no key size or block length
constexpr int32_t kMalformed = -1403;    // short value, wrong tag, bad length
constexpr int32_t kNoBytes = -1417;      // nothing where an element begins
constexpr int32_t kBadCipher = -1419;    // cipher text or padding unusable
constexpr int32_t kNoMemory = -1431;     // an allocation failed
constexpr int32_t kBadVersion = -1461;   // a version other than 1
constexpr int32_t kUnknownPartitionAlgorithm = -1634;  // the wrapping's E_SYSTEM_RESOURCES
// What the stand-in answers for an algorithm it does not know.
constexpr int32_t kProviderUnknownAlgorithm = PROVIDER_ERR_BAD_MECHANISM;
// Sizes of a sealed value with aes256-CBC.
constexpr uint32_t kOidLength = sizeof(VEM_LSM_OID_AES256_CBC);
constexpr uint32_t kBlock = 16;

// Returns the bytes of a text.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Returns a secret of length bytes with a recognisable pattern.
Bytes pattern(size_t length) {
  Bytes secret(length);
  for (size_t i = 0; i < length; ++i) secret[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
  return secret;
}

// Returns the element length that the DER header at offset of value gives.
uint32_t elementAt(const Bytes& value, size_t offset, uint8_t tag) {
  uint32_t length = 0;
  EXPECT_EQ(vem_lsm__der_header(tag, static_cast<uint32_t>(value.size() - offset),
                                value.data() + offset, &length),
            0);
  return length;
}

// A provider client that is up for the whole program, a fresh context per test.
class KeySeal : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KSR_Init(&identityToken), 0); }
  static void TearDownTestSuite() { KSR_Shutdown(); }

  void SetUp() override { openContext(); }
  void TearDown() override {
    kovo_directory_fail_allocation(-1);
    kovo_directory_inspect_releases(0);
    provider_standin_reset_algorithm_info();
    EXPECT_EQ(KSR_DestroyContext(context_), 0);
  }

  // Opens the test's context and makes its partition key object, which lives as long as the
  // context, so that every object counted afterwards is one that sealing made.
  void openContext() {
    ASSERT_EQ(KSR_CreateContext(0, &context_), 0);
    uint8_t buffer[VEM_LSM_PARTITION_BUFFER_LENGTH] = {};
    uint32_t bufferLength = sizeof buffer;
    uint64_t partition = 0;
    ASSERT_EQ(KSR_GetPartitionKey(context_, 0, buffer, &bufferLength, &partition), 0);
    objectsBefore_ = provider_standin_object_count();
  }

  // Seals secret with the algorithm and extra parameter; returns the code, the value in *out.
  int32_t seal(const Bytes& secret, Bytes* out, const uint8_t* algorithm = VEM_LSM_OID_AES256_CBC,
               const Bytes* extra = nullptr) {
    uint8_t* sealed = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;
    kovo_directory_inspect_releases(1);
    const int32_t rc = vem_lsm__seal_secret(
        context_, algorithm, extra ? extra->data() : nullptr,
        extra ? static_cast<uint32_t>(extra->size()) : 0, secret.data(),
        static_cast<uint32_t>(secret.size()), &sealed, &length);
    EXPECT_EQ(kovo_directory_uncleared_releases(), 0u) << "a block went back uncleared";
    kovo_directory_inspect_releases(0);
    out->clear();
    if (rc != 0) {
      EXPECT_EQ(sealed, nullptr);
      EXPECT_EQ(length, 0u);
    } else {
      out->assign(sealed, sealed + length);
      vem_free(sealed);
    }
    EXPECT_EQ(provider_standin_object_count(), objectsBefore_) << "content key left behind";
    return rc;
  }

  // Unseals value with the extra parameter; returns the code, the secret in *out.
  int32_t unseal(const Bytes& value, Bytes* out, const Bytes* extra = nullptr) {
    uint8_t* secret = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;
    kovo_directory_inspect_releases(1);
    const int32_t rc = vem_lsm_unseal_secret(
        context_, extra ? extra->data() : nullptr, extra ? static_cast<uint32_t>(extra->size()) : 0,
        value.data(), static_cast<uint32_t>(value.size()), &secret, &length);
    EXPECT_EQ(kovo_directory_uncleared_releases(), 0u) << "a block went back uncleared";
    kovo_directory_inspect_releases(0);
    out->clear();
    if (rc != 0) {
      EXPECT_EQ(secret, nullptr);
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_NE(secret, nullptr);
      out->assign(secret, secret + length);
      vem_free(secret);
    }
    EXPECT_EQ(provider_standin_object_count(), objectsBefore_) << "content key left behind";
    return rc;
  }

  // Seals a pattern secret of length bytes with aes256-CBC; the test fails if that fails.
  Bytes sealed(size_t length) {
    Bytes value;
    EXPECT_EQ(seal(pattern(length), &value), 0);
    return value;
  }

  // Offset of the cipher text in a sealed value.
  static size_t cipherOffset(const Bytes& value) {
    return 2 + kOidLength + elementAt(value, 2 + kOidLength, 0x30);
  }

  uint64_t context_ = 0;
  size_t objectsBefore_ = 0;
};

// ---- Round trips ----------------------------------------------------------------------------

// One round trip: the algorithm, the secret's length, the extra parameter and the cipher text's
// expected length (confounder + secret + 1 to 16 bytes of padding).
struct RoundTripCase {
  const char* name;
  const uint8_t* algorithm;
  uint32_t oidLength;
  size_t secretLength;
  const char* extra;  // null: none
  uint32_t cipherLength;
};

const RoundTripCase kRoundTrips[] = {
    {"empty", VEM_LSM_OID_AES256_CBC, 11, 0, nullptr, 48},
    {"one byte", VEM_LSM_OID_AES256_CBC, 11, 1, nullptr, 48},
    {"ten bytes: six of padding", VEM_LSM_OID_AES256_CBC, 11, 10, nullptr, 48},
    {"fifteen bytes: one of padding", VEM_LSM_OID_AES256_CBC, 11, 15, nullptr, 48},
    {"a whole block: a whole block of padding", VEM_LSM_OID_AES256_CBC, 11, 16, nullptr, 64},
    {"seventeen bytes", VEM_LSM_OID_AES256_CBC, 11, 17, nullptr, 64},
    {"a kilobyte", VEM_LSM_OID_AES256_CBC, 11, 1000, nullptr, 1040},
    {"with an extra parameter", VEM_LSM_OID_AES256_CBC, 11, 10, "directory partition", 48},
    {"with an empty extra parameter", VEM_LSM_OID_AES256_CBC, 11, 10, "", 48},
    {"aes128: a 16-byte confounder", kAes128Cbc, 11, 10, nullptr, 32},
    {"aes128 with an extra parameter", kAes128Cbc, 11, 16, "x", 48},
};

TEST_F(KeySeal, SealedSecretsUnsealToTheSecretWithTheLayoutOfASealedValue) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    const Bytes secret = pattern(c.secretLength);
    Bytes extraBytes;
    if (c.extra != nullptr) extraBytes = bytesOf(c.extra);
    const Bytes* extra = c.extra != nullptr ? &extraBytes : nullptr;
    Bytes value;
    ASSERT_EQ(seal(secret, &value, c.algorithm, extra), 0);

    // version 1, reserved 0, the identifier, the wrapped key, then the cipher text to the end.
    ASSERT_GT(value.size(), 2u + c.oidLength);
    EXPECT_EQ(value[0], 1);
    EXPECT_EQ(value[1], 0);
    EXPECT_EQ(Bytes(value.begin() + 2, value.begin() + 2 + c.oidLength),
              Bytes(c.algorithm, c.algorithm + c.oidLength));
    const uint32_t wrapped = elementAt(value, 2 + c.oidLength, 0x30);
    EXPECT_EQ(value.size(), 2 + c.oidLength + wrapped + c.cipherLength);

    Bytes out;
    EXPECT_EQ(unseal(value, &out, extra), 0);
    EXPECT_EQ(out, secret);
  }
}

TEST_F(KeySeal, TheSameSecretSealsDifferentlyEachTime) {
  const Bytes first = sealed(24);
  const Bytes second = sealed(24);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(Bytes(first.begin() + cipherOffset(first), first.end()),
            Bytes(second.begin() + cipherOffset(second), second.end()));
}

TEST_F(KeySeal, TheExtraParameterMustMatchToUnseal) {
  const Bytes secret = pattern(40);
  const Bytes extra = bytesOf("tenant-a");
  const Bytes other = bytesOf("tenant-b");
  Bytes value;
  ASSERT_EQ(seal(secret, &value, VEM_LSM_OID_AES256_CBC, &extra), 0);
  // A different or a missing extra parameter decrypts to something else: a bad padding byte,
  // or a wrong secret when the stray last byte happens to be a valid padding length.
  for (const Bytes* wrong : {&other, static_cast<const Bytes*>(nullptr)}) {
    Bytes out;
    const int32_t rc = unseal(value, &out, wrong);
    EXPECT_TRUE(rc != 0 || out != secret) << rc;
  }
  Bytes out;
  EXPECT_EQ(unseal(value, &out, &extra), 0);
  EXPECT_EQ(out, secret);
}

TEST_F(KeySeal, AReservedByteOtherThanZeroIsAccepted) {
  Bytes value = sealed(12);
  value[1] = 0xFF;
  Bytes out;
  EXPECT_EQ(unseal(value, &out), 0);
  EXPECT_EQ(out, pattern(12));
}

// ---- The padding byte -----------------------------------------------------------------------

TEST_F(KeySeal, APaddingByteOfZeroOrAboveTheBlockLengthIsRefusedAndAWholeBlockIsNot) {
  // A 16-byte secret is followed by a whole block of padding: the last plain byte is 16. In CBC
  // the last plain byte follows byte 15 of the block before, so XORing it there sets that
  // byte at will.
  const Bytes original = sealed(16);
  ASSERT_GT(original.size(), 2 * kBlock);
  const size_t flip = original.size() - kBlock - 1;
  struct Row {
    uint8_t lastPlainByte;
    int32_t expected;
    size_t secretLength;
  };
  const Row rows[] = {{17, kBadCipher, 0},
                      {0x80, kBadCipher, 0},
                      {0xFF, kBadCipher, 0},
                      {16, 0, 16},
                      // The confounder spans the first two blocks, the secret the third: the
                      // corrupted block before the last is part of the secret, and its length
                      // follows the padding byte.
                      {1, 0, 31},
                      // A sealed value never carries padding 0: nothing may come back.
                      {0, kBadCipher, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lastPlainByte);
    Bytes value = original;
    value[flip] ^= static_cast<uint8_t>(16 ^ row.lastPlainByte);
    Bytes out;
    EXPECT_EQ(unseal(value, &out), row.expected);
    EXPECT_EQ(out.size(), row.secretLength);
  }
}

TEST_F(KeySeal, AProviderThatRemovesThePaddingLeavesOnlyTheConfounderToRemove) {
  // The provider's own AES-256-CBC with padding: its decryption hands back less than the
  // cipher text. The value is built by hand from confounder ‖ secret, without padding of ours.
  const Bytes secret = pattern(10);
  vem_lsm_sealed_value record = {};
  record.version = 1;
  record.algorithm = PEXA_OID_BRT_AES256CBCPad;
  ASSERT_EQ(vem_lsm__generate_content_key(context_, PEXA_OID_BRT_AES256CBCPad, &record.contentKey),
            0);
  Bytes plain(32, 0x5A);
  plain.insert(plain.end(), secret.begin(), secret.end());
  ASSERT_EQ(vem_lsm__start_content_cipher(context_, PEXA_OID_BRT_AES256CBCPad, kBlock, nullptr, 0,
                                          record.contentKey, true),
            0);
  auto* cipher = static_cast<uint8_t*>(vem_alloc(48));
  ASSERT_NE(cipher, nullptr);
  record.cipher = cipher;
  record.cipherLength = 48;
  ASSERT_EQ(KSR_Encrypt(context_, plain.data(), static_cast<uint32_t>(plain.size()), cipher,
                        &record.cipherLength),
            0);
  ASSERT_EQ(record.cipherLength, 48u);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(vem_lsm__encode_sealed_value(context_, &record, &length, &data), 0);
  vem_lsm__free_sealed_value(context_, &record);
  EXPECT_EQ(record.cipher, nullptr);
  EXPECT_EQ(record.contentKey, 0u);  // the whole record is cleared
  const Bytes value(data, data + length);
  vem_free(data);
  EXPECT_EQ(provider_standin_object_count(), objectsBefore_);

  Bytes out;
  EXPECT_EQ(unseal(value, &out), 0);
  EXPECT_EQ(out, secret);
}

// ---- Malformed values -----------------------------------------------------------------------

// Appends bytes to a value.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kHead = {0x01, 0x00};
const Bytes kAesOid(VEM_LSM_OID_AES256_CBC, VEM_LSM_OID_AES256_CBC + kOidLength);

// One malformed value and what decoding and unsealing it give.
struct MalformedCase {
  const char* name;
  Bytes value;
  int32_t expected;
};

TEST_F(KeySeal, MalformedValuesAreRefusedWithTheirCodes) {
  const MalformedCase cases[] = {
      {"empty", {}, kMalformed},
      {"one byte", {0x01}, kMalformed},
      {"version and reserved only", kHead, kNoBytes},
      {"version 2", {0x02, 0x00}, kBadVersion},
      {"version 0 with a whole value", Bytes{0x00, 0x00} + kAesOid, kBadVersion},
      {"identifier with another tag", kHead + Bytes{0x30, 0x00}, kMalformed},
      {"identifier without a length", kHead + Bytes{0x06}, kMalformed},
      {"identifier length 0x82 with one byte", kHead + Bytes{0x06, 0x82, 0x01},
       kMalformed},
      {"identifier one byte short", kHead + Bytes(kAesOid.begin(), kAesOid.end() - 1),
       kMalformed},
      {"identifier length beyond 32 bits", kHead + Bytes{0x06, 0x85, 0x01, 0, 0, 0, 0},
       kMalformed},
      {"identifier length that wraps with its header",
       kHead + Bytes{0x06, 0x84, 0xFF, 0xFF, 0xFF, 0xFE}, kMalformed},
      {"unknown algorithm", kHead + Bytes(kUnknownOid, kUnknownOid + 5) + Bytes{0x30, 0x00},
       kProviderUnknownAlgorithm},
      {"no wrapped key", kHead + kAesOid, kNoBytes},
      {"wrapped key with another tag", kHead + kAesOid + Bytes{0x31, 0x00},
       kMalformed},
      {"wrapped key longer than the rest", kHead + kAesOid + Bytes{0x30, 0x05, 0x00},
       kMalformed},
      {"wrapped key without a length", kHead + kAesOid + Bytes{0x30}, kMalformed},
      {"wrapped key with nine length bytes",
       kHead + kAesOid + Bytes{0x30, 0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, kMalformed},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    vem_lsm_sealed_value value = {};
    EXPECT_EQ(vem_lsm__decode_sealed_value(context_, static_cast<uint32_t>(c.value.size()),
                                           c.value.data(), &value),
              c.expected);
    EXPECT_EQ(value.contentKey, VEM_LSM_NO_KEY);
    Bytes out;
    EXPECT_EQ(unseal(c.value, &out), c.expected);
  }
}

TEST_F(KeySeal, AWrappedKeyThatDoesNotUnwrapGivesTheProvidersCode) {
  Bytes value = sealed(20);
  // A byte inside the wrapped key: its integrity check fails at unwrap.
  value[2 + kOidLength + 6] ^= 0x01;
  Bytes out;
  const int32_t rc = unseal(value, &out);
  EXPECT_NE(rc, 0);
  EXPECT_GE(rc, -1499);
  EXPECT_LE(rc, -1400);
  for (int32_t own : {kMalformed, kNoBytes, kBadCipher,
                      kNoMemory, kBadVersion}) {
    EXPECT_NE(rc, own);
  }
}

TEST_F(KeySeal, ATamperedIdentifierIsRefused) {
  Bytes value = sealed(20);
  value[2 + kOidLength - 1] ^= 0x40;  // the last arc: no cipher the provider knows
  Bytes out;
  EXPECT_EQ(unseal(value, &out), kProviderUnknownAlgorithm);
  value = sealed(20);
  value[3] = 0x0A;  // the identifier's length: now it swallows the wrapped key's tag
  EXPECT_NE(unseal(value, &out), 0);
}

TEST_F(KeySeal, ATamperedCipherTextDoesNotUnsealToTheSecret) {
  const Bytes secret = pattern(40);
  Bytes original;
  ASSERT_EQ(seal(secret, &original), 0);
  // The third block holds the first secret bytes; the last block the end and the padding.
  for (size_t block : {size_t{2}, size_t{4}}) {
    SCOPED_TRACE(block);
    Bytes value = original;
    value[cipherOffset(value) + block * kBlock + 3] ^= 0x10;
    Bytes out;
    const int32_t rc = unseal(value, &out);
    EXPECT_TRUE(rc != 0 || out != secret) << rc;
  }
}

TEST_F(KeySeal, TruncatedValuesAreRefused) {
  const Bytes value = sealed(20);  // 32 + 20 + 12 = 64 bytes of cipher text
  const size_t cipher = cipherOffset(value);
  struct Row {
    const char* name;
    size_t keep;
    int32_t expected;
  };
  const Row rows[] = {
      {"inside the identifier", 2 + kOidLength - 3, kMalformed},
      {"inside the wrapped key", cipher - 1, kMalformed},
      {"no cipher text", cipher, kBadCipher},
      {"a confounder's worth", cipher + 32, kBadCipher},
      {"not a whole number of blocks", value.size() - 1, kBadCipher},
      {"one byte beyond the confounder", cipher + 33, kBadCipher},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes out;
    EXPECT_EQ(unseal(Bytes(value.begin(), value.begin() + row.keep), &out), row.expected);
  }
}

TEST_F(KeySeal, AnEmptyCipherTextDecodesButDoesNotUnseal) {
  const Bytes value = sealed(5);
  const Bytes head(value.begin(), value.begin() + cipherOffset(value));
  vem_lsm_sealed_value decoded = {};
  ASSERT_EQ(vem_lsm__decode_sealed_value(context_, static_cast<uint32_t>(head.size()),
                                         head.data(), &decoded),
            0);
  EXPECT_EQ(decoded.version, 1);
  EXPECT_EQ(decoded.algorithm, head.data() + 2);
  EXPECT_EQ(decoded.cipherLength, 0u);
  EXPECT_EQ(decoded.cipher, head.data() + head.size());
  EXPECT_NE(decoded.contentKey, VEM_LSM_NO_KEY);
  EXPECT_EQ(KSR_DestroyObject(context_, decoded.contentKey), 0);
  Bytes out;
  EXPECT_EQ(unseal(head, &out), kBadCipher);
}

// A provider that reports more output than the room it was given is refused on both sides,
// before anything reads past the block.
TEST_F(KeySeal, AProviderReportingMoreOutputThanItsRoomIsRefused) {
  const Bytes value = sealed(10);
  Bytes out;
  provider_standin_overstate_next_cipher_output(1);
  EXPECT_EQ(seal(pattern(10), &out), kBadCipher);
  provider_standin_overstate_next_cipher_output(1);
  EXPECT_EQ(unseal(value, &out), kBadCipher);
  EXPECT_EQ(unseal(value, &out), 0);
  EXPECT_EQ(out, pattern(10));
}

// A cipher whose information gives it no key size or no block length (which the routines
// would divide by) cannot seal, unseal or encode: -1401, with nothing left behind.
TEST_F(KeySeal, CipherInformationWithoutKeySizeOrBlockLengthIsRefused) {
  const Bytes value = sealed(10);
  enum class Step { Seal, Unseal, Encode };
  struct Row {
    const char* name;
    uint32_t blockLength;
    uint32_t keyBits;
    Step step;
  };
  const Row rows[] = {
      {"sealing with 0 key bits", kBlock, 0, Step::Seal},
      {"sealing with block length 0", 0, 256, Step::Seal},
      {"unsealing with 0 key bits", kBlock, 0, Step::Unseal},
      {"unsealing with block length 0", 0, 256, Step::Unseal},
      {"encoding with block length 0", 0, 256, Step::Encode},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    provider_standin_set_algorithm_info(VEM_LSM_OID_AES256_CBC, row.blockLength, row.keyBits);
    Bytes out;
    int32_t rc = 0;
    switch (row.step) {
      case Step::Seal:
        rc = seal(pattern(10), &out);
        break;
      case Step::Unseal:
        rc = unseal(value, &out);
        break;
      case Step::Encode: {
        uint8_t cipher[kBlock] = {};
        vem_lsm_sealed_value record = {};
        record.version = 1;
        record.algorithm = VEM_LSM_OID_AES256_CBC;
        record.contentKey = VEM_LSM_NO_KEY;
        record.cipher = cipher;
        record.cipherLength = sizeof cipher;
        uint8_t* data = cipher;
        uint32_t length = 7;
        rc = vem_lsm__encode_sealed_value(context_, &record, &length, &data);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        break;
      }
    }
    provider_standin_reset_algorithm_info();
    EXPECT_EQ(rc, kNoKeySize);
  }
}

// ---- Partition key, provider and memory -----------------------------------------------------

// A context of the test whose partition key is set for it, returned to the default after.
class KeySealOtherPartition : public KeySeal {
 protected:
  // Opens a second context under the partition key and algorithm into *other.
  void openOther(const uint8_t* algorithm, uint32_t algorithmLength, uint64_t* other) {
    uint8_t key[PROVIDER_PARTITION_KEY_LENGTH];
    for (uint32_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(0x3C + i);
    ASSERT_TRUE(provider_standin_set_partition_key(key, algorithm, algorithmLength));
    const int32_t rc = KSR_CreateContext(0, other);
    provider_standin_reset_partition_key();
    ASSERT_EQ(rc, 0);
    uint8_t buffer[VEM_LSM_PARTITION_BUFFER_LENGTH] = {};
    uint32_t bufferLength = sizeof buffer;
    uint64_t partition = 0;
    ASSERT_EQ(KSR_GetPartitionKey(*other, 0, buffer, &bufferLength, &partition), 0);
    objectsBefore_ = provider_standin_object_count();
  }
};

TEST_F(KeySealOtherPartition, AValueSealedUnderAnotherPartitionKeyDoesNotUnseal) {
  const Bytes secret = pattern(20);
  const Bytes value = sealed(20);
  uint64_t other = 0;
  openOther(PEXA_OID_BRT_AES256CBCPad, PEXA_OID_LENGTH, &other);
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t outLength = 7;
  EXPECT_EQ(vem_lsm_unseal_secret(other, nullptr, 0, value.data(),
                                  static_cast<uint32_t>(value.size()), &out, &outLength),
            PROVIDER_ERR_UNWRAP);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outLength, 0u);
  EXPECT_EQ(provider_standin_object_count(), objectsBefore_);

  // And the other way round: sealed there, unsealed here.
  uint8_t* sealedThere = nullptr;
  uint32_t sealedLength = 0;
  ASSERT_EQ(vem_lsm_seal_secret(other, nullptr, 0, secret.data(),
                                static_cast<uint32_t>(secret.size()), &sealedThere, &sealedLength),
            0);
  Bytes there(sealedThere, sealedThere + sealedLength);
  vem_free(sealedThere);
  Bytes back;
  EXPECT_EQ(unseal(there, &back), PROVIDER_ERR_UNWRAP);
  EXPECT_EQ(KSR_DestroyContext(other), 0);
}

TEST_F(KeySealOtherPartition, APartitionKeyOfAnUnknownAlgorithmCannotSeal) {
  uint64_t other = 0;
  openOther(kAes128Cbc, sizeof kAes128Cbc, &other);
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  uint32_t outLength = 7;
  const Bytes secret = pattern(20);
  EXPECT_EQ(vem_lsm_seal_secret(other, nullptr, 0, secret.data(),
                                static_cast<uint32_t>(secret.size()), &out, &outLength),
            kUnknownPartitionAlgorithm);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outLength, 0u);
  EXPECT_EQ(provider_standin_object_count(), objectsBefore_) << "content key left behind";
  EXPECT_EQ(KSR_DestroyContext(other), 0);
}

TEST_F(KeySeal, AProviderThatIsDownRefusesSealingAndUnsealing) {
  const Bytes value = sealed(8);
  KSR_Shutdown();
  objectsBefore_ = provider_standin_object_count();
  Bytes out;
  EXPECT_EQ(seal(pattern(8), &out), KSR_ERR_CLIENT_DOWN);
  EXPECT_EQ(unseal(value, &out), KSR_ERR_CLIENT_DOWN);
  ASSERT_EQ(KSR_Init(&identityToken), 0);
  // The client's restart forgot the old context; the fixture's own is made anew.
  openContext();
  EXPECT_EQ(unseal(value, &out), 0);
  EXPECT_EQ(out, pattern(8));
}

TEST_F(KeySeal, FailedAllocationsGiveTheirCodeAndLeaveNothingBehind) {
  // Sealing allocates the work buffer, the cipher text and the sealed value; unsealing the work
  // buffer and the secret's own block.
  const Bytes secret = pattern(30);
  const Bytes value = sealed(30);
  struct Row {
    const char* name;
    int64_t allocations;
    bool sealing;
  };
  for (const Row& row : {Row{"sealing", 3, true}, Row{"unsealing", 2, false}}) {
    for (int64_t after = 0; after < row.allocations; ++after) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(after));
      kovo_directory_fail_allocation(after);
      Bytes out;
      EXPECT_EQ(row.sealing ? seal(secret, &out) : unseal(value, &out), kNoMemory);
      kovo_directory_fail_allocation(-1);
    }
  }
}

// ---- DER headers ----------------------------------------------------------------------------

TEST(KeySealDerHeader, GivesTheWholeElementLength) {
  struct Row {
    const char* name;
    uint8_t tag;
    Bytes bytes;
    int32_t expected;
    uint32_t length;
  };
  const Row rows[] = {
      {"short form", 0x06, {0x06, 0x09}, 0, 11},
      {"short form 0x7F", 0x30, {0x30, 0x7F}, 0, 0x81},
      {"long form, one byte", 0x30, {0x30, 0x81, 0x80}, 0, 0x83},
      {"long form, two bytes", 0x30, {0x30, 0x82, 0x01, 0x00}, 0, 0x104},
      {"long form with a leading zero", 0x30, {0x30, 0x82, 0x00, 0x05}, 0, 9},
      {"long form without length bytes", 0x30, {0x30, 0x80}, 0, 2},
      {"largest length", 0x30, {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xF9}, 0, 0xFFFFFFFF},
      {"nothing available", 0x30, {}, kNoBytes, 0},
      {"wrong tag", 0x30, {0x06, 0x01}, kMalformed, 0},
      {"no length byte", 0x30, {0x30}, kMalformed, 0},
      {"length bytes beyond the input", 0x30, {0x30, 0x83, 0x01, 0x02}, kMalformed, 0},
      {"length above 32 bits", 0x30, {0x30, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00},
       kMalformed, 0},
      {"length that wraps with the header", 0x30, {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFA},
       kMalformed, 0},
      // Nine length bytes: the value passes 64 bits, where a wider sum would wrap to 0.
      {"nine length bytes", 0x30, {0x30, 0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
       kMalformed, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t length = 99;
    EXPECT_EQ(vem_lsm__der_header(row.tag, static_cast<uint32_t>(row.bytes.size()),
                                  row.bytes.data(), &length),
              row.expected);
    EXPECT_EQ(length, row.length);
  }
}

}  // namespace
