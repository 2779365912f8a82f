// DER template encoder: byte-identical to OpenSSL's DER (i2d_*) for RSAPublicKey,
// SubjectPublicKeyInfo, DigestInfo and AlgorithmIdentifier, and the edge cases of INTEGERs,
// BIT STRINGs, lengths, SET order, optional, explicit, repeated and streamed entries.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ber_test_bytes.h"
#include "support/failing_alloc.h"
#include "toolkit/der_encoder.h"

namespace {

// The content octets of a DER element (short or long form length, definite).
Bytes ContentOf(const Bytes& der) {
  // The identifier is taken to be one octet. In the long form the low seven bits of the second
  // octet count the length octets: 30 82 01 2c has a header of 2 + 2 = 4.
  size_t header = 2;
  if (der[1] & 0x80) header = 2 + (der[1] & 0x7F);
  return Bytes(der.begin() + static_cast<long>(header), der.end());
}

// Encodes into a buffer of the given capacity; returns the code and the octets written.
int EncodeToBuffer(const BerTemplateEntry* templ, const void* const* values, Bytes* out,
                   uint32_t capacity = 40000) {
  // The default capacity lies above the largest encoding the encoder accepts, 32767 octets, so a
  // refusal for size does not come from the buffer.
  out->assign(capacity, 0);
  uint32_t written = 0;
  int rc = Ber_EncodeIntoBuffer(out->data(), &written, capacity, templ, values);
  // The cut is made on failure too. A failed encoding that reports 0 octets therefore compares
  // equal to an empty string in the tests.
  out->resize(written);
  return rc;
}

// Takes an allocated encoding into a byte vector and frees the block.
Bytes TakeBlock(Item* block) {
  // The octets have to be copied out before the block is freed. The item is then emptied so that
  // it keeps no pointer to freed memory.
  Bytes b = ItemBytes(*block);
  Mem_Free(const_cast<uint8_t*>(block->data));
  *block = Item{nullptr, 0};
  return b;
}

// ---------------------------------------------------------------------------------------------
// Against OpenSSL
// ---------------------------------------------------------------------------------------------

class DerRsaKey : public ::testing::TestWithParam<unsigned> {};

TEST_P(DerRsaKey, RsaPublicKeyAndSpkiEqualOpenSsl) {
  EVP_PKEY* key = EVP_RSA_gen(GetParam());
  ASSERT_NE(key, nullptr);
  BIGNUM *n = nullptr, *e = nullptr;
  // With a null BIGNUM pointer OpenSSL allocates the number, so n and e belong to this test and
  // are freed at its end.
  EVP_PKEY_get_bn_param(key, "n", &n);
  EVP_PKEY_get_bn_param(key, "e", &e);
  Bytes nBytes = BnBytes(n), eBytes = BnBytes(e);
  Item modulus{nBytes.data(), static_cast<uint32_t>(nBytes.size())};
  Item exponent{eBytes.data(), static_cast<uint32_t>(eBytes.size())};
  // The last field of a template entry is an index into this array. Entries without a value of
  // their own use 0, so slot 0 stays null and the values start at 1.
  const void* values[3] = {nullptr, &modulus, &exponent};
  Item rsaPublicKey{};
  ASSERT_EQ(Ber_EncodeAlloc(&rsaPublicKey, RsaPublicKeyTemplate, values), 0);
  Bytes ours = TakeBlock(&rsaPublicKey);
  EXPECT_EQ(ToHex(ours), ToHex(OpenSslDer(i2d_PublicKey, key)));

  // The OID is given as bare content octets, without 06 09, while the parameters are a complete
  // element, 05 00.
  Bytes oid = Hex("2a864886f70d010101"), null = Hex("0500");
  Item algorithm{oid.data(), 9}, parameters{null.data(), 2};
  // The RSAPublicKey just encoded becomes the content of the BIT STRING, so this second comparison
  // also depends on the first encoding.
  Item keyOctets{ours.data(), static_cast<uint32_t>(ours.size())};
  Item spki{};
  ASSERT_EQ(Ber_EncodeSubjectPublicKeyInfo(&spki, &algorithm, &parameters, &keyOctets), 0);
  EXPECT_EQ(ToHex(TakeBlock(&spki)), ToHex(OpenSslDer(i2d_PUBKEY, key)));
  BN_free(n);
  BN_free(e);
  EVP_PKEY_free(key);
}

// With the exponent 65537 the RSAPublicKey contents are 72, 137, 201 and 266 octets long, so the
// outer length takes the short form, one length octet (81) and two (82).
INSTANTIATE_TEST_SUITE_P(Sizes, DerRsaKey, ::testing::Values(512u, 1024u, 1536u, 2048u));

TEST(DerOpenSsl, SpkiRoundTripOfDecodedKeys) {
  for (unsigned bits : {512u, 2048u}) {
    EVP_PKEY* key = EVP_RSA_gen(bits);
    Bytes der = OpenSslDer(i2d_PUBKEY, key);
    Item in{der.data(), static_cast<uint32_t>(der.size())};
    Item algorithm{}, parameters{}, keyOctets{};
    // The three decoded items go back into the encoder unchanged, so the result can equal the
    // input only if the decoder delivers them in the form the encoder expects.
    ASSERT_EQ(Ber_DecodeSubjectPublicKeyInfo(&algorithm, &parameters, &keyOctets, &in), 0);
    Item out{};
    ASSERT_EQ(Ber_EncodeSubjectPublicKeyInfo(&out, &algorithm, &parameters, &keyOctets), 0);
    EXPECT_EQ(ToHex(TakeBlock(&out)), ToHex(der));
    EVP_PKEY_free(key);
  }
}

TEST(DerOpenSsl, DigestInfoAndAlgorithmIdentifierEqualOpenSsl) {
  for (int nid : {NID_sha1, NID_sha256, NID_sha512, NID_md5}) {
    SCOPED_TRACE(OBJ_nid2sn(nid));
    const EVP_MD* md = EVP_get_digestbynid(nid);
    // 64 octets hold the longest of the four digests, SHA-512. Shorter ones use the front of the
    // array.
    std::array<uint8_t, 64> digest{};
    RAND_bytes(digest.data(), EVP_MD_get_size(md));
    uint32_t digestLength = static_cast<uint32_t>(EVP_MD_get_size(md));

    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* algor = nullptr;
    ASN1_OCTET_STRING* octets = nullptr;
    // Both pointers refer to parts inside sig, so freeing sig at the end releases them as well.
    X509_SIG_getm(sig, &algor, &octets);
    // V_ASN1_NULL makes OpenSSL write the parameters as 05 00. Leaving them out would give a
    // different, shorter encoding.
    X509_ALGOR_set0(algor, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr);
    ASN1_OCTET_STRING_set(octets, digest.data(), static_cast<int>(digestLength));
    Bytes expected = OpenSslDer(i2d_X509_SIG, sig);
    Bytes algorithmDer = OpenSslDer(i2d_X509_ALGOR, algor);

    // The DigestInfo encoder takes the AlgorithmIdentifier as a finished element, with its own tag
    // and length.
    Item algorithmItem{algorithmDer.data(), static_cast<uint32_t>(algorithmDer.size())};
    // The largest case, SHA-512, needs 19 + 64 = 83 octets, so 128 suffice for all four.
    std::array<uint8_t, 128> out{};
    uint32_t written = 0;
    ASSERT_EQ(Ber_EncodeDigestInfo(out.data(), &written, 128, &algorithmItem, digest.data(),
                                   digestLength), 0);
    EXPECT_EQ(ToHex(out.data(), written), ToHex(expected));

    // AlgorithmIdentifier {OID, NULL} from the OID's content octets.
    Bytes oid = ContentOf(OpenSslDer(i2d_ASN1_OBJECT, OBJ_nid2obj(nid)));
    Bytes null = Hex("0500");
    Item oidItem{oid.data(), static_cast<uint32_t>(oid.size())}, params{null.data(), 2};
    // The template writes tag and length of the OID itself, which is why ContentOf had to strip
    // them. The parameters pass through with theirs.
    const void* values[3] = {nullptr, &oidItem, &params};
    Item encoded{};
    ASSERT_EQ(Ber_EncodeAlloc(&encoded, AlgIdTemplate, values), 0);
    EXPECT_EQ(ToHex(TakeBlock(&encoded)), ToHex(algorithmDer));
    X509_SIG_free(sig);
  }
}

TEST(DerFormats, DigestInfoSha1AndTooSmallBuffer) {
  Bytes algorithm = Hex("30 09 06 05 2b 0e 03 02 1a 05 00");
  Item algorithmItem{algorithm.data(), 11};
  std::array<uint8_t, 20> digest;
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i);
  std::array<uint8_t, 64> out{};
  // The start value 99 shows that both the success and the failure below set the count.
  uint32_t written = 99;
  ASSERT_EQ(Ber_EncodeDigestInfo(out.data(), &written, 64, &algorithmItem, digest.data(), 20), 0);
  // The total is 2 for the outer header, 11 for the algorithm, 2 for the OCTET STRING header and
  // 20 for the digest. The outer length is therefore 33, or 0x21.
  ASSERT_EQ(written, 35u);
  EXPECT_EQ(ToHex(out.data(), 15), "3021300906052b0e03021a05000414");
  out.fill(0);
  // The room is one octet short of the 35 needed. The encoder must refuse before it writes, so the
  // freshly cleared buffer stays zero.
  EXPECT_EQ(Ber_EncodeDigestInfo(out.data(), &written, 34, &algorithmItem, digest.data(), 20),
            536);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(out[0], 0);
  // Without the AlgorithmIdentifier the DigestInfo cannot be written.
  EXPECT_EQ(Ber_EncodeDigestInfo(out.data(), &written, 64, nullptr, digest.data(), 20), 520);
}

TEST(DerFormats, SpkiWithoutParameters) {
  Bytes oid = Hex("2a 03 04"), key = Hex("aa bb");
  Item algorithm{oid.data(), 3}, keyOctets{key.data(), 2};
  Item out{};
  // A null parameters pointer leaves the element out altogether. The outer length is 7 for the
  // algorithm plus 5 for the BIT STRING, whose 00 says that no bits are unused.
  ASSERT_EQ(Ber_EncodeSubjectPublicKeyInfo(&out, &algorithm, nullptr, &keyOctets), 0);
  EXPECT_EQ(ToHex(TakeBlock(&out)), "300c300506032a0304030300aabb");
  Bytes null = Hex("05 00");
  Item parameters{null.data(), 2};
  // The NULL adds two octets, and both enclosing lengths grow with it: 05 to 07 and 0c to 0e.
  ASSERT_EQ(Ber_EncodeSubjectPublicKeyInfo(&out, &algorithm, &parameters, &keyOctets), 0);
  EXPECT_EQ(ToHex(TakeBlock(&out)), "300e300706032a03040500030300aabb");
}

// ---------------------------------------------------------------------------------------------
// Element edge cases
// ---------------------------------------------------------------------------------------------

const BerTemplateEntry kInteger[] = {{0x02, nullptr, Ber_EncodeUnsignedInteger, 1}};
// Slot 1 holds a BitStringValue here, with a count of unused bits, and not an Item as in the other
// two templates.
const BerTemplateEntry kBitString[] = {{0x03, nullptr, Ber_EncodeBitString, 1}};
const BerTemplateEntry kOctets[] = {{0x04, nullptr, Ber_EncodeRaw, 1}};

TEST(DerElements, UnsignedIntegers) {
  // Surplus leading zeros are dropped, and one zero is put in front when the top bit is set, since
  // a DER INTEGER is signed: 80 alone would read as -128. An empty magnitude stands for zero.
  struct Case {
    const char* magnitude;
    const char* der;
  } cases[] = {
      {"00 00", "020100"}, {"", "020100"},       {"7f", "02017f"},
      {"80", "02020080"},  {"00 80", "02020080"}, {"00 01 ff", "020201ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.magnitude);
    Bytes magnitude = Hex(c.magnitude);
    Item value{magnitude.empty() ? nullptr : magnitude.data(),
               static_cast<uint32_t>(magnitude.size())};
    const void* values[2] = {nullptr, &value};
    Bytes out;
    ASSERT_EQ(EncodeToBuffer(kInteger, values, &out), 0);
    EXPECT_EQ(ToHex(out), c.der);
  }
  // A null slot is a missing value and is refused, unlike the Item of length 0 above, which
  // encodes as zero.
  const void* none[2] = {nullptr, nullptr};
  Bytes out;
  EXPECT_EQ(EncodeToBuffer(kInteger, none, &out), 520);
}

TEST(DerElements, BitStrings) {
  // Only the last octet is shifted left by the unused count: 05 with 3 gives 28, and 01 ff with 1
  // gives 01 fe. Eight unused bits are refused, and so are unused bits without any data.
  struct Case {
    const char* data;
    uint32_t unused;
    int rc;
    const char* der;
  } cases[] = {
      {"a0", 0, 0, "030200a0"},   {"05", 3, 0, "03020328"},     {"", 0, 0, "030100"},
      {"ff", 8, 520, ""},         {"", 1, 520, ""},             {"01 ff", 1, 0, "030301"
                                                                               "01fe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " / " + std::to_string(c.unused));
    Bytes data = Hex(c.data);
    BitStringValue value{data.data(), static_cast<uint32_t>(data.size()), c.unused};
    const void* values[2] = {nullptr, &value};
    Bytes out;
    EXPECT_EQ(EncodeToBuffer(kBitString, values, &out), c.rc);
    EXPECT_EQ(ToHex(out), c.der);
  }
}

TEST(DerElements, LengthOctetsAndSizeLimit) {
  // The limit applies to the whole element: 32763 + 4 header octets make 32767 and pass, one more
  // makes 32768 and is refused. The lengths 127, 128, 255 and 256 sit where the length field
  // changes its form.
  struct Case {
    uint32_t length;
    int rc;
    const char* header;
  } cases[] = {
      {127, 0, "047f"},       {128, 0, "048180"},  {255, 0, "0481ff"},
      {256, 0, "04820100"},   {32763, 0, "04827ffb"}, {32764, 537, ""},
      {40000, 537, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes content(c.length, 0x5a);
    Item value{content.data(), c.length};
    const void* values[2] = {nullptr, &value};
    Bytes out;
    EXPECT_EQ(EncodeToBuffer(kOctets, values, &out), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(ToHex(out).substr(0, std::string(c.header).size()), c.header);
      // The header is written in hex, two digits an octet, so half its size plus the content gives
      // the total.
      EXPECT_EQ(out.size(), std::string(c.header).size() / 2 + c.length);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(DerElements, HeaderWriter) {
  std::array<uint8_t, 8> out{};
  uint32_t size = 0;
  // Without an output buffer the call only computes the size. For 300 octets that is 4: the
  // identifier, 82 and two length octets.
  EXPECT_EQ(Der_EncodeHeader(nullptr, &size, 0, 0x30, nullptr, nullptr, 300), 0);
  EXPECT_EQ(size, 4u);
  // The room of 3 is one short, and nothing is written, not even the identifier that would fit.
  EXPECT_EQ(Der_EncodeHeader(out.data(), &size, 3, 0x30, nullptr, nullptr, 300), 10);
  EXPECT_EQ(out[0], 0);
  // The content pointer is null, so only the header is written although the length field says 300.
  EXPECT_EQ(Der_EncodeHeader(out.data(), &size, 4, 0x30, nullptr, nullptr, 300), 0);
  EXPECT_EQ(ToHex(out.data(), 4), "3082012c");
  // 5F has its five low bits set, which means the tag number follows: 81 has the continuation bit,
  // 01 ends it, so the number is 1 * 128 + 1 = 129.
  const uint8_t continuation[] = {0x81, 0x01};
  const uint8_t content[] = {0xAB};
  // Given a content pointer, the call copies the content behind the header, and the size covers
  // both: 3 identifier octets, 1 for the length and 1 of content.
  EXPECT_EQ(Der_EncodeHeader(out.data(), &size, 8, 0x5F, continuation, content, 1), 0);
  EXPECT_EQ(ToHex(out.data(), size), "5f810101ab");
}

// ---------------------------------------------------------------------------------------------
// Constructed entries
// ---------------------------------------------------------------------------------------------

const BerTemplateEntry kPairSet[] = {
    {0x31, nullptr, nullptr, 0},
    {0x04, nullptr, Ber_EncodeRaw, 1},
    {0x02, nullptr, Ber_EncodeRaw, 2},
    {BerCode_End, nullptr, nullptr, 0},
};
// This differs from kPairSet only in the outer identifier, so any difference in the child order
// comes from SET against SEQUENCE.
const BerTemplateEntry kPairSequence[] = {
    {0x30, nullptr, nullptr, 0},
    {0x04, nullptr, Ber_EncodeRaw, 1},
    {0x02, nullptr, Ber_EncodeRaw, 2},
    {BerCode_End, nullptr, nullptr, 0},
};

TEST(DerConstructed, SetChildrenSortedSequenceKeptInOrder) {
  Bytes two = Hex("02"), five = Hex("05");
  Item a{two.data(), 1}, b{five.data(), 1};
  const void* values[3] = {nullptr, &a, &b};
  Bytes out;
  // The template puts 04 01 02 first, but a SET in DER is ordered by the encodings, so 02 01 05
  // moves ahead of it.
  ASSERT_EQ(EncodeToBuffer(kPairSet, values, &out), 0);
  EXPECT_EQ(ToHex(out), "3106020105040102");
  ASSERT_EQ(EncodeToBuffer(kPairSequence, values, &out), 0);
  EXPECT_EQ(ToHex(out), "3006040102020105");
}

// Walks an array of magnitudes for a repeated entry: slot 1 is this record, slot 2 the Item
// that the element entry encodes.
struct IntegerList {
  std::vector<Bytes> values;
  // Index of the next magnitude. It is not rewound at the end, so it must be set to 0 before the
  // list is encoded again.
  size_t next;
  // Points to the same Item as slot 2 of the values, which is how the handler passes each element
  // on.
  Item* current;
};

// The encoder calls this before each element. Returning 0 with no item appended means that slot 2
// is ready to be encoded, and an appended END item closes the repetition.
int NextInteger(BerEncoder* encoder, uint32_t identifier, const uint8_t* continuation,
                const void* value) {
  IntegerList* list = const_cast<IntegerList*>(static_cast<const IntegerList*>(value));
  if (list->next >= list->values.size())
    return BerEncoder_AppendItem(encoder, nullptr, 0, BerCode_End, nullptr);
  // The Item refers to the octets inside the list without copying them, so the list must not
  // change while an encoding runs.
  const Bytes& v = list->values[list->next++];
  *list->current = Item{v.data(), static_cast<uint32_t>(v.size())};
  return 0;
}

TEST(DerConstructed, RepeatedEntriesAgainstSortedEncodings) {
  // The first entry supplies the outer tag and the handler, the one after it is the template of
  // each element.
  const BerTemplateEntry sequenceOf[] = {
      {BerFlag_Repeated | 0x30, nullptr, NextInteger, 1},
      {0x02, nullptr, Ber_EncodeUnsignedInteger, 2},
  };
  const BerTemplateEntry setOf[] = {
      {BerFlag_Repeated | 0x31, nullptr, NextInteger, 1},
      {0x02, nullptr, Ber_EncodeUnsignedInteger, 2},
  };
  Item current{};
  IntegerList list{{Hex("03"), Hex("0100"), Hex("80"), Hex("01"), Hex("7f ff"), Hex("02")}, 0,
                   &current};
  // Slot 2 always points to current. Only the contents of that Item change from one element to the
  // next.
  const void* values[3] = {nullptr, &list, &current};
  Bytes out;
  ASSERT_EQ(EncodeToBuffer(sequenceOf, values, &out), 0);
  // The order is that of the list, and the length 0x15 is 3 + 4 + 4 + 3 + 4 + 3 = 21.
  EXPECT_EQ(ToHex(out), "3015020103020201000202008002010102027fff020102");

  // The SET OF equals its members' encodings sorted as octet strings.
  std::vector<Bytes> members = {Hex("020103"), Hex("02020100"), Hex("02020080"),
                                Hex("020101"), Hex("02027fff"), Hex("020102")};
  // Comparing whole encodings puts the length octet before the value, so the one-octet integers 1,
  // 2 and 3 come first, then 0080, 0100 and 7fff.
  std::sort(members.begin(), members.end());
  Bytes expected = Hex("3115");
  for (const auto& m : members) expected.insert(expected.end(), m.begin(), m.end());
  list.next = 0;
  ASSERT_EQ(EncodeToBuffer(setOf, values, &out), 0);
  EXPECT_EQ(ToHex(out), ToHex(expected));

  list.values.clear();
  list.next = 0;
  // An empty list is no error: the handler ends at once and the outer element is written with
  // length 0.
  ASSERT_EQ(EncodeToBuffer(setOf, values, &out), 0);
  EXPECT_EQ(ToHex(out), "3100");

  // More than 4090 items: 537.
  list.values.assign(4100, Hex("01"));
  list.next = 0;
  // 4100 elements of three octets are 12300 octets, well under the size limit, so it is the number
  // of items that is refused.
  EXPECT_EQ(EncodeToBuffer(sequenceOf, values, &out), 537);
  EXPECT_TRUE(out.empty());
  // A repeated entry without handler: 520.
  const BerTemplateEntry noHandler[] = {
      {BerFlag_Repeated | 0x30, nullptr, nullptr, 1},
      {0x02, nullptr, Ber_EncodeUnsignedInteger, 2},
  };
  const void* noList[3] = {nullptr, nullptr, &current};
  EXPECT_EQ(EncodeToBuffer(noHandler, noList, &out), 520);
}

TEST(DerConstructed, OptionalAndExplicitEntries) {
  Bytes one = Hex("01");
  Item value{one.data(), 1};
  // An A0 entry has no END and takes just the entry after it. In several cases the code is 0 and
  // the expected octets are empty: the encoder then reports success although it wrote nothing.
  struct Case {
    const char* name;
    std::vector<BerTemplateEntry> templ;
    bool withValue;
    int rc;
    const char* der;
  } cases[] = {
      {"explicit tag around an absent optional entry",
       {{0xA0, nullptr, nullptr, 0}, {BerFlag_Optional | 0x04, nullptr, Ber_EncodeRaw, 1}},
       false, 0, "a000"},
      {"explicit tag around a value",
       {{0xA0, nullptr, nullptr, 0}, {0x04, nullptr, Ber_EncodeRaw, 1}}, true, 0, "a003040101"},
      {"optional SEQUENCE with a required child missing",
       {{BerFlag_Optional | 0x30, nullptr, nullptr, 0}, {0x04, nullptr, Ber_EncodeRaw, 1},
        {BerCode_End, nullptr, nullptr, 0}},
       false, 520, ""},
      {"optional entry without children left out",
       {{0x30, nullptr, nullptr, 0}, {BerFlag_Optional | 0x30, nullptr, nullptr, 2},
        {BerCode_End, nullptr, nullptr, 0}, {0x04, nullptr, Ber_EncodeRaw, 1},
        {BerCode_End, nullptr, nullptr, 0}},
       true, 0, "3003040101"},
      {"required entry without children and value",
       {{0x30, nullptr, nullptr, 0}, {0x30, nullptr, nullptr, 2},
        {BerCode_End, nullptr, nullptr, 0}, {BerCode_End, nullptr, nullptr, 0}},
       true, 520, ""},
      {"optional outermost entry without value", {{BerFlag_Optional | 0x04, nullptr,
                                                   Ber_EncodeRaw, 1}},
       false, 0, ""},
      {"SET with Sorted but no Children produces nothing",
       {{BerFlag_Sorted | 0x31, nullptr, nullptr, 0}, {0x04, nullptr, Ber_EncodeRaw, 1},
        {BerCode_End, nullptr, nullptr, 0}},
       true, 0, ""},
      {"SET with Sorted and Children",
       {{BerFlag_Sorted | BerFlag_Children | 0x31, nullptr, nullptr, 0},
        {0x04, nullptr, Ber_EncodeRaw, 1}, {BerCode_End, nullptr, nullptr, 0}},
       true, 0, "3103040101"},
      {"constructed OCTET STRING without flags produces nothing",
       {{0x24, nullptr, nullptr, 0}, {0x04, nullptr, Ber_EncodeRaw, 1},
        {BerCode_End, nullptr, nullptr, 0}},
       true, 0, ""},
      {"required primitive without value", {{0x04, nullptr, Ber_EncodeRaw, 1}}, false, 520, ""},
      {"raw slot written unchanged", {{0x30, nullptr, nullptr, 1}}, true, 0, "01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Slot 2 is always null, so the entries that name it have no value. That lets one case have a
    // value for its primitive and none for a constructed entry beside it.
    const void* values[3] = {nullptr, c.withValue ? &value : nullptr, nullptr};
    Bytes out;
    EXPECT_EQ(EncodeToBuffer(c.templ.data(), values, &out), c.rc);
    EXPECT_EQ(ToHex(out), c.der);
  }
}

// A handler that asks for an empty constructed element by appending a lone END item.
int EmptyConstructed(BerEncoder* encoder, uint32_t, const uint8_t*, const void*) {
  return BerEncoder_AppendItem(encoder, nullptr, 0, BerCode_End, nullptr);
}

TEST(DerConstructed, HandlerEndItemMakesAnEmptyElement) {
  const BerTemplateEntry templ[] = {
      {0x30, nullptr, nullptr, 0},
      {0xA1, nullptr, EmptyConstructed, 1},
      {0x04, nullptr, Ber_EncodeRaw, 1},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Bytes one = Hex("01");
  Item value{one.data(), 1};
  // The A1 and the 04 entry both name slot 1, so the 04 entry does have a value. Its absence from
  // the output is due to the handler and not to a missing value.
  const void* values[2] = {nullptr, &value};
  Bytes out;
  ASSERT_EQ(EncodeToBuffer(templ, values, &out), 0);
  EXPECT_EQ(ToHex(out), "3002a100");  // the explicit entry spans the next one
}

TEST(DerConstructed, StreamedSequenceLeavesOnlyTheLastWrite) {
  const BerTemplateEntry streamed[] = {
      {BerFlag_Streamed | BerFlag_Children | 0x30, nullptr, nullptr, 0},
      {0x04, nullptr, Ber_EncodeRaw, 1},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Bytes one = Hex("01");
  Item value{one.data(), 1};
  const void* values[2] = {nullptr, &value};
  Bytes out;
  ASSERT_EQ(EncodeToBuffer(streamed, values, &out), 0);
  // The sequence goes out in several writes, and the buffer keeps only the last, the
  // end-of-contents octets 00 00 that close an indefinite length.
  EXPECT_EQ(ToHex(out), "0000");
  // The allocating sink takes one write: the second is refused and nothing is handed out.
  Item block{};
  EXPECT_EQ(Ber_EncodeAlloc(&block, streamed, values), 520);
  EXPECT_EQ(block.data, nullptr);
  EXPECT_EQ(block.length, 0u);
  // Without BerFlag_Children the streamed SEQUENCE produces nothing.
  const BerTemplateEntry plain[] = {
      {BerFlag_Streamed | 0x30, nullptr, nullptr, 0},
      {0x04, nullptr, Ber_EncodeRaw, 1},
      {BerCode_End, nullptr, nullptr, 0},
  };
  ASSERT_EQ(EncodeToBuffer(plain, values, &out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(DerItems, AppendRules) {
  BerSink sink;
  Item out{};
  BerSink_InitAlloc(&sink, &out);
  BerEncoder encoder;
  BerEncoder_Init(&encoder, &sink);
  uint8_t octet = 1;
  // 1F has all five tag bits set, which announces further identifier octets. Without them the
  // identifier is incomplete and is refused.
  EXPECT_EQ(BerEncoder_AppendItem(&encoder, &octet, 1, 0x1F, nullptr), 520);
  // Only one octet lies behind the pointer, so the refusal has to come from the length alone.
  // 0x7FFF would be the last value below it.
  EXPECT_EQ(BerEncoder_AppendItem(&encoder, &octet, 0x8000, 0x04, nullptr), 537);
  EXPECT_EQ(BerEncoder_AppendCopy(&encoder, &octet, 1, 0x04, nullptr), 0);
  EXPECT_NE(encoder.items[0]->data, &octet);  // an owned copy
  EXPECT_EQ(BerEncoder_AppendCopy(&encoder, &octet, 0, 0x04, nullptr), 0);
  EXPECT_EQ(encoder.items[1]->data, &octet);  // empty: refers to the data itself
  // The loop starts after the two copies already appended, so it fills exactly the slots that are
  // left. The append after it is the first one over the limit.
  for (uint32_t i = encoder.itemCount; i < BerItemsMax; ++i)
    ASSERT_EQ(BerEncoder_AppendItem(&encoder, &octet, 1, 0x04, nullptr), 0);
  EXPECT_EQ(encoder.itemCapacity, BerItemsMax);
  EXPECT_EQ(BerEncoder_AppendItem(&encoder, &octet, 1, 0x04, nullptr), 537);
  // The encoder holds both an owned copy and references to octet, which lies on the stack, so only
  // the copy may be freed.
  BerEncoder_Release(&encoder);
  EXPECT_EQ(encoder.items, nullptr);
}

TEST(DerItems, SetOfPosition) {
  // Three elements in ascending order: 02 01 05 at offset 0, 04 01 02 at 3 and 04 02 02 00 at 6.
  // The result is the octet offset at which a new element belongs.
  Bytes sorted = Hex("02 01 05 04 01 02 04 02 02 00");
  uint32_t position = 99;
  Bytes element = Hex("02 01 03");
  EXPECT_EQ(Der_SetOfPosition(&position, element.data(), 3, sorted.data(), 10), 0);
  EXPECT_EQ(position, 0u);
  element = Hex("04 01 02");  // equal to the second: after it
  EXPECT_EQ(Der_SetOfPosition(&position, element.data(), 3, sorted.data(), 10), 0);
  EXPECT_EQ(position, 6u);
  element = Hex("04 02 02");  // a proper prefix of the third: before it
  EXPECT_EQ(Der_SetOfPosition(&position, element.data(), 3, sorted.data(), 10), 0);
  EXPECT_EQ(position, 6u);
  // This is greater than all three, so the position is the end, 10. With a sorted length of 0 the
  // same element goes to 0.
  element = Hex("05 00");
  EXPECT_EQ(Der_SetOfPosition(&position, element.data(), 2, sorted.data(), 10), 0);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(Der_SetOfPosition(&position, element.data(), 2, sorted.data(), 0), 0);
  EXPECT_EQ(position, 0u);
  // The length octet claims five content octets but one follows, so walking the sorted part would
  // run past its end.
  Bytes broken = Hex("02 05 01");
  EXPECT_EQ(Der_SetOfPosition(&position, element.data(), 2, broken.data(), 3), 524);
}

TEST(DerAllocation, EveryFailedAllocationGives518AndLeaksNothing) {
  Bytes modulus(256, 0xC3), exponent = Hex("01 00 01");
  Item n{modulus.data(), 256}, e{exponent.data(), 3};
  const void* values[3] = {nullptr, &n, &e};
  Bytes oid = Hex("2a864886f70d010101"), null = Hex("0500");
  Item algorithm{oid.data(), 9}, parameters{null.data(), 2};
  // Enough elements to grow the item slots several times.
  Item current{};
  IntegerList list{std::vector<Bytes>(35, Hex("81")), 0, &current};
  const BerTemplateEntry setOf[] = {
      {BerFlag_Repeated | 0x31, nullptr, NextInteger, 1},
      {0x02, nullptr, Ber_EncodeUnsignedInteger, 2},
  };
  const void* listValues[3] = {nullptr, &list, &current};
  // This lives outside the run so that the check can see whether a failed call left anything in
  // it.
  Item out{};
  int allocations = toolkit_test::SweepAllocationFailures(
      [&] {
        Item key{};
        int rc = Ber_EncodeAlloc(&key, RsaPublicKeyTemplate, values);
        // A failure here leaves no key block behind, so there is nothing to free.
        if (rc != 0) return rc;
        rc = Ber_EncodeSubjectPublicKeyInfo(&out, &algorithm, &parameters, &key);
        // The key is freed before the code is looked at, so a failure of the second encoding does
        // not leak the result of the first.
        Mem_Free(const_cast<uint8_t*>(key.data));
        if (rc != 0) return rc;
        Mem_Free(const_cast<uint8_t*>(out.data));
        // Clearing the item lets the check below expect null after success as well as after
        // failure.
        out = Item{nullptr, 0};
        // The previous run may have stopped in the middle of the list or reached its end. Without
        // the rewind this run would encode fewer elements and make fewer allocations.
        list.next = 0;
        Bytes set;
        return EncodeToBuffer(setOf, listValues, &set);
      },
      [&](int k, int rc, bool hit) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rc, hit ? 518 : 0);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.length, 0u);
      });
  // Three encodings, one of them with 35 elements, must offer many points of failure. A small
  // count would mean that the sweep missed most of them.
  EXPECT_GT(allocations, 10);
}

}  // namespace
