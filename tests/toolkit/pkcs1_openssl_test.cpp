// SHA-1-with-RSA verification against OpenSSL's EVP_DigestVerify: signatures made by OpenSSL,
// and encoded blocks crafted here and raw-signed with the private key, on which our verdict
// must equal OpenSSL's on every row.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "support/failing_alloc.h"
#include "support/pkcs1_blocks.h"
#include "toolkit/pkcs1.h"
#include "toolkit/rsa.h"

namespace {

using namespace toolkit_test;

// An OpenSSL RSA key with its DER SubjectPublicKeyInfo.
struct RsaKey {
  // Owned here and freed by the destructor. It must start null, because EVP_PKEY_keygen allocates
  // a key only when the pointer it is given holds null.
  EVP_PKEY* pkey = nullptr;
  Bytes spki;
  // Modulus length in bytes, 128 or 256 for the keys made below; signatures and raw blocks have
  // exactly this length.
  size_t k = 0;
  RsaKey(int bits, unsigned int e) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
    BIGNUM* exponent = BN_new();
    BN_set_word(exponent, e);
    // The set1 call copies the exponent, so the BIGNUM stays ours and is freed straight away.
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent);
    BN_free(exponent);
    EXPECT_EQ(EVP_PKEY_keygen(ctx, &pkey), 1);
    EVP_PKEY_CTX_free(ctx);
    // With a null output i2d_PUBKEY only returns the length. The second call writes the bytes and
    // moves its pointer past them, hence the separate variable p.
    int len = i2d_PUBKEY(pkey, nullptr);
    spki.resize(len);
    uint8_t* p = spki.data();
    i2d_PUBKEY(pkey, &p);
    k = static_cast<size_t>(EVP_PKEY_get_size(pkey));
  }
  ~RsaKey() { EVP_PKEY_free(pkey); }

  // OpenSSL's signature of message with the digest md and PKCS#1 v1.5 padding.
  Bytes Sign(const Bytes& message, const EVP_MD* md) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, md, nullptr, pkey);
    size_t len = 0;
    // A null signature buffer asks for the largest possible size only; the next call signs and
    // puts the real length in len.
    EVP_DigestSign(ctx, nullptr, &len, message.data(), message.size());
    Bytes sig(len);
    EXPECT_EQ(EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size()), 1);
    EVP_MD_CTX_free(ctx);
    sig.resize(len);
    return sig;
  }
  // The raw private-key operation on a k-byte block (no padding).
  Bytes RawSign(const Bytes& block) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_PKEY_sign_init(ctx);
    // Without padding OpenSSL takes the block as one big number, so it must be exactly k bytes
    // long and below the modulus. The public-key operation then gives back the same bytes, which
    // is how a crafted block reaches the verifier unchanged.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    size_t len = k;
    Bytes sig(k);
    EXPECT_EQ(EVP_PKEY_sign(ctx, sig.data(), &len, block.data(), block.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    return sig;
  }
  // OpenSSL's verdict on a SHA-1-with-RSA signature: true when it verifies.
  bool OpenSslVerifies(const Bytes& message, const Bytes& sig) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest is fixed to SHA-1, as in OurVerdict, so a SHA-256 signature is judged by both
    // sides as a SHA-1 one.
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, pkey);
    int rc = EVP_DigestVerify(ctx, sig.data(), sig.size(), message.data(), message.size());
    EVP_MD_CTX_free(ctx);
    // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and can give a negative value for
    // other errors; the last two both count as a refusal.
    return rc == 1;
  }
  // Our code for the signature, through the object API as the provider handshake uses it.
  int OurVerdict(const Bytes& message, const Bytes& sig) const {
    KeyObject* key = nullptr;
    AlgorithmObject* object = nullptr;
    const Item spkiItem{spki.data(), static_cast<uint32_t>(spki.size())};
    // Each step runs only while rc is 0, so the result is the code of the first step that failed.
    // The two destroys come after the chain and run on every path, including when an allocation
    // fails half way.
    int rc = KeyObj_Create(&key);
    if (rc == 0) rc = KeyObj_SetKeyData(key, KeyFormat_RsaPublicSpki, &spkiItem);
    if (rc == 0) rc = AlgObj_Create(&object);
    if (rc == 0) rc = AlgObj_SetType(object, AlgType_Sha1WithRsa, nullptr);
    if (rc == 0) rc = Verify_Init(object, key, VerifyMethodList, nullptr);
    if (rc == 0) rc = Verify_Update(object, message.data(), uint32_t(message.size()), nullptr);
    if (rc == 0) rc = Verify_Final(object, sig.data(), uint32_t(sig.size()), nullptr, nullptr);
    AlgObj_Destroy(&object);
    KeyObj_Destroy(&key);
    return rc;
  }
};

// Keys are slow to make: one set for the whole program.
const std::vector<std::unique_ptr<RsaKey>>& Keys() {
  // The lambda runs once, on the first call. The vector is never deleted, so no key is freed
  // during program exit, when OpenSSL may already have cleaned up.
  static const auto* keys = [] {
    auto* v = new std::vector<std::unique_ptr<RsaKey>>;
    // The order matters: the allocation test picks the 1024-bit key with exponent 65537 as index
    // 1.
    v->push_back(std::make_unique<RsaKey>(1024, 3));
    v->push_back(std::make_unique<RsaKey>(1024, 65537));
    v->push_back(std::make_unique<RsaKey>(2048, 3));
    v->push_back(std::make_unique<RsaKey>(2048, 65537));
    return v;
  }();
  return *keys;
}

TEST(Sha1WithRsaOpenSsl, OpenSslSignaturesVerifyAndAlteredOnesDoNot) {
  // 300 bytes span several 64-byte SHA-1 blocks: four full ones and 44 bytes more. The byte
  // changed at 150 lies in the third.
  const Bytes message(300, 0x61);
  for (const auto& key : Keys()) {
    const Bytes sig = key->Sign(message, EVP_sha1());
    Bytes changedMessage = message, changedSig = sig;
    changedMessage[150] ^= 0x01;
    // One flipped signature bit scrambles the whole recovered block, so which check refuses it
    // can't be foretold; its row asks for any failure.
    changedSig[sig.size() / 2] ^= 0x40;
    const Bytes sha256Sig = key->Sign(message, EVP_sha256());
    struct Row {
      const char* what;
      // Refers to message or changedMessage, which outlive the table; sig is a copy because some
      // rows build theirs in place.
      const Bytes& data;
      Bytes sig;
      int expected;  // -1: any failure
    };
    // A signature must be exactly k bytes. A zero in front leaves the number unchanged, yet k + 1
    // bytes are refused with 525, as k - 1 bytes are.
    const Row rows[] = {
        {"OpenSSL's signature", message, sig, 0},
        {"changed message", changedMessage, sig, 540},
        {"changed signature", message, changedSig, -1},
        {"signature one byte short", message, Bytes(sig.begin() + 1, sig.end()), 525},
        {"signature with a zero in front", message, Cat({{0x00}, sig}), 525},
        {"sha256WithRSA signature", message, sha256Sig, 540},
        {"empty signature (nothing for the raw final to refuse)", message, {}, 524},
    };
    for (const Row& r : rows) {
      int ours = key->OurVerdict(r.data, r.sig);
      if (r.expected >= 0) {
        EXPECT_EQ(ours, r.expected) << r.what << " k=" << key->k;
      } else {
        EXPECT_NE(ours, 0) << r.what << " k=" << key->k;
      }
      // Only acceptance or refusal is compared with OpenSSL; the error codes are ours alone.
      EXPECT_EQ(ours == 0, key->OpenSslVerifies(r.data, r.sig)) << r.what << " k=" << key->k;
    }
  }
}

TEST(Sha1WithRsaOpenSsl, CraftedBlocksGetOpenSslsVerdict) {
  const Bytes message = {'h', 'a', 'n', 'd', 's', 'h', 'a', 'k', 'e'};
  const Bytes d = Sha1Of(message);
  const Bytes oid = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};
  const Bytes null = {0x05, 0x00};
  const Bytes sha256Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  const Bytes md5Oid = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};
  const Bytes info = Sha1DigestInfo(d);
  // The wrong-sized digests are wrapped with lengths that fit them, so the encoding stays well
  // formed and only the digest size is off.
  Bytes d19(d.begin(), d.end() - 1), d21 = Cat({d, {0x00}});
  struct Row {
    const char* what;
    // The block is PaddedBlock(data, k, type, pad) unless raw is set (then data is the
    // whole block, right-aligned after zero bytes).
    Bytes data;
    // The defaults describe a well-formed type 01 block that must verify. Initialisers go by
    // position, so a row with its own expected code has to spell out type and pad too.
    uint8_t type = 0x01;
    uint8_t pad = 0xFF;
    int expected = 0;
  };
  // Only the first row verifies. Bad padding or a wrongly shaped DigestInfo expects 524; a
  // readable one that differs from the exact encoding expects 540. The long-form rows keep the
  // true lengths: oid and null take 7 + 2 = 9 bytes (0x09), the digest 20 (0x14), and the outer
  // content 11 + 22 = 33 (0x21).
  const std::vector<Row> rows = {
      {"exact DigestInfo", info},
      {"block type 02", info, 0x02, 0x5A, 524},
      {"padding byte FE", info, 0x01, 0xFE, 524},
      {"block type 00", info, 0x00, 0xFF, 524},
      {"junk after the DigestInfo", Cat({info, {0x00}}), 0x01, 0xFF, 540},
      {"two junk bytes", Cat({info, {0xAB, 0xCD}}), 0x01, 0xFF, 540},
      {"long-form outer length", Cat({{0x30, 0x81, 0x21}, Tlv(0x30, Cat({oid, null})), Tlv(0x04, d)}),
       0x01, 0xFF, 540},
      {"long-form digest length", Tlv(0x30, Cat({Tlv(0x30, Cat({oid, null})), {0x04, 0x81, 0x14}, d})),
       0x01, 0xFF, 540},
      {"long-form AlgorithmIdentifier length",
       Tlv(0x30, Cat({{0x30, 0x81, 0x09}, oid, null, Tlv(0x04, d)})), 0x01, 0xFF, 540},
      {"indefinite outer length", Cat({{0x30, 0x80}, Tlv(0x30, Cat({oid, null})), Tlv(0x04, d), {0x00, 0x00}}),
       0x01, 0xFF, -1},
      {"indefinite AlgorithmIdentifier", Tlv(0x30, Cat({{0x30, 0x80}, oid, null, {0x00, 0x00}, Tlv(0x04, d)})),
       0x01, 0xFF, -1},
      {"parameters missing", Tlv(0x30, Cat({Tlv(0x30, oid), Tlv(0x04, d)})), 0x01, 0xFF, 524},
      {"parameters 05 01 00", Tlv(0x30, Cat({Tlv(0x30, Cat({oid, {0x05, 0x01, 0x00}})), Tlv(0x04, d)})),
       0x01, 0xFF, 524},
      {"parameters an empty OCTET STRING", Tlv(0x30, Cat({Tlv(0x30, Cat({oid, {0x04, 0x00}})), Tlv(0x04, d)})),
       0x01, 0xFF, 524},
      {"sha256 OID", Tlv(0x30, Cat({Tlv(0x30, Cat({sha256Oid, null})), Tlv(0x04, d)})), 0x01, 0xFF, 540},
      {"md5 OID", Tlv(0x30, Cat({Tlv(0x30, Cat({md5Oid, null})), Tlv(0x04, d)})), 0x01, 0xFF, 540},
      {"19-byte digest", Tlv(0x30, Cat({Tlv(0x30, Cat({oid, null})), Tlv(0x04, d19)})), 0x01, 0xFF, 540},
      {"21-byte digest", Tlv(0x30, Cat({Tlv(0x30, Cat({oid, null})), Tlv(0x04, d21)})), 0x01, 0xFF, 540},
      {"digest as BIT STRING", Tlv(0x30, Cat({Tlv(0x30, Cat({oid, null})), Tlv(0x03, d)})), 0x01, 0xFF, 524},
      {"wrong digest", Sha1DigestInfo(Sha1Of({'x'})), 0x01, 0xFF, 540},
      {"DigestInfo as SET", Tlv(0x31, Cat({Tlv(0x30, Cat({oid, null})), Tlv(0x04, d)})), 0x01, 0xFF, 524},
      {"no DigestInfo at all", Cat({d, d}), 0x01, 0xFF, 524},
  };
  for (const auto& key : Keys()) {
    for (const Row& r : rows) {
      const Bytes block = PaddedBlock(r.data, key->k, r.type, r.pad);
      const Bytes sig = key->RawSign(block);
      int ours = key->OurVerdict(message, sig);
      if (r.expected >= 0) {
        EXPECT_EQ(ours, r.expected) << r.what << " k=" << key->k;
      } else {
        EXPECT_NE(ours, 0) << r.what << " k=" << key->k;
      }
      EXPECT_EQ(ours == 0, key->OpenSslVerifies(message, sig)) << r.what << " k=" << key->k;
    }
    // Padding of fewer than 8 bytes and a block without the separator after the padding.
    const Bytes shortPad = PaddedBlock(Cat({Bytes(key->k - 10 - info.size(), 0xAA), info}), key->k);
    Bytes noSeparator = PaddedBlock(info, key->k);
    // This index is the 00 just before info. Once it is FF, the padding runs into the DigestInfo's
    // first byte, which is neither FF nor the separator.
    noSeparator[key->k - info.size() - 1] = 0xFF;
    // The leading 00 keeps the number below the modulus, which RawSign needs; after it no zero
    // byte follows to end the padding.
    Bytes allFF = Cat({{0x00, 0x01}, Bytes(key->k - 2, 0xFF)});
    for (const Bytes& block : {shortPad, noSeparator, allFF}) {
      const Bytes sig = key->RawSign(block);
      int ours = key->OurVerdict(message, sig);
      EXPECT_NE(ours, 0) << "k=" << key->k;
      EXPECT_FALSE(key->OpenSslVerifies(message, sig)) << "k=" << key->k;
    }
  }
}

TEST(Sha1WithRsaOpenSsl, AllocationFailuresAnywhereInAVerificationGive518) {
  // The key and the signature are made before the sweep, so the swept call covers verification
  // alone. OurVerdict creates and destroys its own objects, so each run starts afresh.
  const RsaKey& key = *Keys()[1];
  const Bytes message = {'c', 'e', 'r', 't'};
  const Bytes sig = key.Sign(message, EVP_sha1());
  int allocations = SweepAllocationFailures(
      [&] { return key.OurVerdict(message, sig); },
      [](int k, int rc, bool hit) { EXPECT_EQ(rc, hit ? TK_ERR_NO_MEMORY : 0) << k; });
  // A floor on the count: if no allocation were ever made to fail, every run would return 0 and
  // the check above would pass without testing anything.
  EXPECT_GT(allocations, 10);
}

}  // namespace
