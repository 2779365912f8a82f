// RSA key formats: SubjectPublicKeyInfo and RSAPublicKey of OpenSSL keys decode to OpenSSL's
// n and e; the derived SubjectPublicKeyInfo equals OpenSSL's DER; the refusals of the set
// slot; the private and byte-string formats; the code map and bit lengths.
#include "rsa_test_keys.h"

#include <string>

#include "support/failing_alloc.h"
#include "toolkit/rsa.h"

namespace {

using namespace rsa_test;

// A key object that destroys itself.
struct Key_ {
  KeyObject* key = nullptr;
  // Creates the key.
  Key_() { EXPECT_EQ(KeyObj_Create(&key), 0); }
  // Destroys the key and everything it holds.
  ~Key_() { KeyObj_Destroy(&key); }
};

// Sets a SubjectPublicKeyInfo into the key; the toolkit code.
int SetSpki(KeyObject* key, const Bytes& spki) {
  Item item{spki.data(), (uint32_t)spki.size()};
  return KeyObj_SetKeyData(key, KeyFormat_RsaPublicSpki, &item);
}

// The key's public parts, or NULL.
const RsaPublicKeyParts* PublicParts(KeyObject* key) {
  const void* data = nullptr;
  if (KeyObj_GetKeyData(key, &data, &RsaPublicFormat) != 0) return nullptr;
  return static_cast<const RsaPublicKeyParts*>(data);
}

// The bytes of an Item.
Bytes Of(const Item& item) { return Bytes(item.data, item.data + item.length); }

TEST(RsaSpki, OpenSslKeysDecodeToTheirModulusAndExponent) {
  for (int bits : {512, 1024, 1536, 2048}) {
    for (unsigned long e : {3ul, 65537ul}) {
      EVP_PKEY* pkey = Key(bits, e);
      BIGNUM* n = Component(pkey, OSSL_PKEY_PARAM_RSA_N);
      BIGNUM* x = Component(pkey, OSSL_PKEY_PARAM_RSA_E);
      Bytes spki = SpkiDer(pkey);
      Key_ k;
      ASSERT_EQ(SetSpki(k.key, spki), 0) << bits;
      std::fill(spki.begin(), spki.end(), 0);  // the key holds copies
      const RsaPublicKeyParts* parts = PublicParts(k.key);
      ASSERT_NE(parts, nullptr);
      EXPECT_EQ(Of(parts->modulus), Magnitude(n)) << bits;
      EXPECT_EQ(Of(parts->publicExponent), Magnitude(x)) << bits;

      // The derived SubjectPublicKeyInfo is byte-identical to OpenSSL's.
      const void* derived = nullptr;
      ASSERT_EQ(KeyObj_GetKeyData(k.key, &derived, &RsaSpkiFormat), 0);
      EXPECT_EQ(Of(*static_cast<const Item*>(derived)), SpkiDer(pkey)) << bits;
      const void* again = nullptr;
      ASSERT_EQ(KeyObj_GetKeyData(k.key, &again, &RsaSpkiFormat), 0);
      EXPECT_EQ(again, derived);  // made once, then reused

      // RSAPublicKey inside a hand-made SubjectPublicKeyInfo decodes the same way.
      Key_ k2;
      ASSERT_EQ(SetSpki(k2.key, Spki(kRsaEncryptionOid, &kNull, RsaPublicKeyDer(pkey))), 0);
      const RsaPublicKeyParts* parts2 = PublicParts(k2.key);
      ASSERT_NE(parts2, nullptr);
      EXPECT_EQ(Of(parts2->modulus), Magnitude(n));
      EXPECT_EQ(Of(parts2->publicExponent), Magnitude(x));
      BN_free(n);
      BN_free(x);
    }
  }
}

TEST(RsaSpki, AlgorithmsParametersAndMalformedInput) {
  const Bytes modulus = {0xC5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09};
  const Bytes exponent = {0x01, 0x00, 0x01};
  const Bytes rsaKey = Tlv(0x30, Cat({PositiveInteger(modulus), PositiveInteger(exponent)}));
  const Bytes other = Tlv(0x04, {1, 2});
  struct Row {
    std::string name;
    Bytes spki;
    int expected;
  };
  const std::vector<Row> rows = {
      {"rsaEncryption, NULL", Spki(kRsaEncryptionOid, &kNull, rsaKey), 0},
      {"X.500 rsa", Spki(kX500RsaOid, &kNull, rsaKey), 0},
      {"parameters absent", Spki(kRsaEncryptionOid, nullptr, rsaKey), 0},
      {"parameters not NULL", Spki(kRsaEncryptionOid, &other, rsaKey), 0},
      {"id-sha1", Spki(kSha1Oid, &kNull, rsaKey), 542},
      {"rsaEncryption prefix", Spki(Bytes(kRsaEncryptionOid.begin(), kRsaEncryptionOid.end() - 1),
                                    &kNull, rsaKey), 542},
      {"BIT STRING unused bits", Spki(kRsaEncryptionOid, &kNull, rsaKey, 1), 524},
      {"negative modulus",
       Spki(kRsaEncryptionOid, &kNull,
            Tlv(0x30, Cat({Integer({0x85, 0x01}), PositiveInteger(exponent)}))), 524},
      {"empty exponent",
       Spki(kRsaEncryptionOid, &kNull,
            Tlv(0x30, Cat({PositiveInteger(modulus), Integer({})}))), 524},
      {"truncated", Bytes{0x30, 0x82, 0x01}, 524},
  };
  for (const Row& row : rows) {
    Key_ k;
    EXPECT_EQ(SetSpki(k.key, row.spki), row.expected) << row.name;
    if (row.expected == 0) {
      const RsaPublicKeyParts* parts = PublicParts(k.key);
      ASSERT_NE(parts, nullptr) << row.name;
      EXPECT_EQ(Of(parts->modulus), modulus) << row.name;
      EXPECT_EQ(Of(parts->publicExponent), exponent) << row.name;
      // Whatever was set, the derived form is rsaEncryption with NULL parameters.
      const void* derived = nullptr;
      ASSERT_EQ(KeyObj_GetKeyData(k.key, &derived, &RsaSpkiFormat), 0);
      EXPECT_EQ(Of(*static_cast<const Item*>(derived)),
                Spki(kRsaEncryptionOid, &kNull, rsaKey)) << row.name;
    } else {
      EXPECT_EQ(k.key->base.typeData.count, 0u) << row.name;  // no pair left behind
    }
  }
}

TEST(RsaSpki, SecondSetIsRefusedAndTheFirstKeyStays) {
  EVP_PKEY* a = Key(512, 65537);
  EVP_PKEY* b = Key(512, 3);
  Key_ k;
  ASSERT_EQ(SetSpki(k.key, SpkiDer(a)), 0);
  EXPECT_EQ(SetSpki(k.key, SpkiDer(b)), 526);
  BIGNUM* n = Component(a, OSSL_PKEY_PARAM_RSA_N);
  EXPECT_EQ(Of(PublicParts(k.key)->modulus), Magnitude(n));
  BN_free(n);
}

// Leading zero bytes are stripped from the stored copies.
TEST(RsaPublicFormat, StoresStrippedCopies) {
  const uint8_t modulus[] = {0, 0, 0xAB, 0xCD};
  const uint8_t zero[] = {0, 0};
  RsaPublicKeyParts parts{{modulus, sizeof(modulus)}, {zero, sizeof(zero)}};
  Key_ k;
  ASSERT_EQ(KeyObj_StoreKeyData(k.key, &RsaPublicFormat, &parts), 0);
  const RsaPublicKeyParts* stored = PublicParts(k.key);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored->modulus.data, modulus);
  EXPECT_EQ(Of(stored->modulus), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(stored->publicExponent.length, 0u);
}

// Every allocation of the set and of the derivation failing in turn: 518, a key that still
// destroys cleanly, and nothing leaked.
TEST(RsaSpki, AllocationFailureSweep) {
  Bytes spki = SpkiDer(Key(1024, 65537));
  toolkit_test::SweepAllocationFailures(
      [&] {
        KeyObject* key = nullptr;
        int rc = KeyObj_Create(&key);
        if (rc == 0) rc = SetSpki(key, spki);
        const void* derived = nullptr;
        if (rc == 0) rc = KeyObj_GetKeyData(key, &derived, &RsaSpkiFormat);
        if (rc == 0) {
          EXPECT_EQ(Of(*static_cast<const Item*>(derived)), spki);
        }
        KeyObj_Destroy(&key);
        return rc;
      },
      [](int k, int rc, bool hit) { EXPECT_EQ(rc, hit ? 518 : 0) << "allocation " << k; });
}

// The private format can be named but not set; its parts are read when a key holds them.
TEST(RsaPrivateFormat, ReadAndDeriveThePublicParts) {
  Key_ empty;
  const uint8_t dummy[1] = {1};
  Item item{dummy, 1};
  EXPECT_EQ(KeyObj_StoreKeyData(empty.key, &RsaPrivateFormat, &item), 517);
  Item m{};
  EXPECT_EQ(RsaPrivateFormat_Read(&m, nullptr, nullptr, nullptr, nullptr, nullptr, empty.key),
            529);

  Key_ publicOnly;
  ASSERT_EQ(SetSpki(publicOnly.key, SpkiDer(Key(512, 3))), 0);
  EXPECT_EQ(RsaPrivateFormat_Read(&m, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  publicOnly.key), 542);

  // A key that holds private parts (placed directly: no operation can store them).
  const uint8_t n[] = {0xC1, 0x02}, e[] = {0x03}, d[] = {0x44}, p[] = {0x0B}, q[] = {0x0D},
                dp[] = {0x05}, dq[] = {0x07}, c[] = {0x09};
  RsaPrivateKeyParts parts{{n, 2}, {e, 1}, {d, 1}, {{p, 1}, {q, 1}}, {{dp, 1}, {dq, 1}},
                           {c, 1}};
  Key_ priv;
  ASSERT_EQ(TypeDataList_Append(&priv.key->base, &RsaPrivateFormat, &parts), 0);
  Item got[8] = {};
  ASSERT_EQ(RsaPrivateFormat_Read(&got[0], &got[1], &got[2], &got[3], &got[5], &got[7],
                                  priv.key), 0);
  EXPECT_EQ(got[0].data, n);
  EXPECT_EQ(got[2].data, d);
  EXPECT_EQ(got[3].data, p);
  EXPECT_EQ(got[4].data, q);
  EXPECT_EQ(got[6].data, dq);
  EXPECT_EQ(got[7].data, c);
  const RsaPublicKeyParts* derived = PublicParts(priv.key);
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->modulus.data, n);
  EXPECT_EQ(derived->publicExponent.data, e);

  // A requested component without data: 542, the earlier outputs filled.
  RsaPrivateKeyParts partial = parts;
  partial.prime[1] = Item{nullptr, 0};
  Key_ half;
  ASSERT_EQ(TypeDataList_Append(&half.key->base, &RsaPrivateFormat, &partial), 0);
  Item out[4] = {};
  EXPECT_EQ(RsaPrivateFormat_Read(&out[0], nullptr, nullptr, &out[1], nullptr, nullptr,
                                  half.key), 542);
  EXPECT_EQ(out[0].data, n);
}

TEST(BytesFormat, StoresAnOwnedCopy) {
  Bytes bytes = {9, 8, 7, 6};
  Item item{bytes.data(), (uint32_t)bytes.size()};
  Key_ k;
  ASSERT_EQ(KeyObj_StoreKeyData(k.key, &BytesFormat, &item), 0);
  bytes.assign(4, 0);
  const void* data = nullptr;
  ASSERT_EQ(KeyObj_GetKeyData(k.key, &data, &BytesFormat), 0);
  EXPECT_EQ(Of(*static_cast<const Item*>(data)), (Bytes{9, 8, 7, 6}));
  EXPECT_EQ(KeyObj_GetKeyData(k.key, &data, &RsaPublicFormat), 542);
}

TEST(RsaCodes, MapBignumErrorAndBitLengths) {
  const std::pair<uint32_t, uint32_t> map[] = {
      {256, 128}, {263, 7}, {268, 10}, {257, 5}, {260, 5}, {261, 5}, {262, 5}, {264, 5},
      {265, 5},   {267, 5}, {0, 0},    {1, 1},   {6, 6},   {7, 7},   {10, 10}, {128, 128},
      {255, 255}, {269, 269}};
  for (auto [in, out] : map) EXPECT_EQ(MapBignumError(in), out) << in;
  struct Row {
    Bytes bytes;
    uint32_t bits;
  };
  const Row rows[] = {{{}, 0},          {{0, 0}, 0},       {{1}, 1},         {{0x80}, 8},
                      {{0xFF}, 8},      {{0, 1, 0}, 9},    {{0, 0x7F, 0, 0}, 23}};
  for (const Row& row : rows) {
    EXPECT_EQ(BitLengthOfBytes(row.bytes.data(), (uint32_t)row.bytes.size()), row.bits);
  }
}

// Type and format identities are addresses: the four formats are pairwise distinct.
TEST(RsaFormats, IdentitiesAreDistinct) {
  const KeyFormat* formats[] = {&RsaSpkiFormat, &RsaPublicFormat, &RsaPrivateFormat,
                                &BytesFormat};
  for (int i = 0; i < 4; i++) {
    for (int j = i + 1; j < 4; j++) {
      EXPECT_NE(formats[i], formats[j]);
      EXPECT_NE(formats[i]->identity, formats[j]->identity);
    }
  }
}

}  // namespace
