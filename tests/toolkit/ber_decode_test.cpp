// BER template decoder: SubjectPublicKeyInfo and RSAPublicKey of OpenSSL keys against
// OpenSSL's n and e, the templates' edge cases, indefinite lengths and stream mode.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <string>

#include "ber_test_bytes.h"
#include "support/failing_alloc.h"
#include "toolkit/ber_template.h"

namespace {

// An RSA key made by OpenSSL with the given size and public exponent.
EVP_PKEY* MakeRsaKey(unsigned bits, unsigned exponent) {
  // Each EVP call runs only if the one before it succeeded, so after a failure key is still null
  // and the caller must test for that. The caller also owns the returned key and frees it with
  // EVP_PKEY_free.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  EVP_PKEY* key = nullptr;
  BIGNUM* e = BN_new();
  BN_set_word(e, exponent);
  if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) > 0 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) > 0)
    EVP_PKEY_keygen(ctx, &key);
  // The set1 call stores its own copy of the exponent, so this one has to be freed here whether or
  // not key generation worked.
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

// The magnitude of one of the key's big-number parameters ("n", "e").
Bytes KeyParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  // With bn null on entry OpenSSL allocates the number, which makes this function its owner. If
  // the parameter can't be read, bn stays null, the result is empty and BN_free does nothing.
  EVP_PKEY_get_bn_param(key, name, &bn);
  Bytes b = bn ? BnBytes(bn) : Bytes();
  BN_free(bn);
  return b;
}

// One RSA key shape: modulus size in bits and public exponent.
struct KeyCase {
  unsigned bits;
  unsigned exponent;
};

class BerRsaKey : public ::testing::TestWithParam<KeyCase> {};

// Decodes in two stages, as the key is nested: the outer structure yields the BIT STRING content,
// and that content is then decoded as an RSAPublicKey. OpenSSL's own encoding and its n and e
// serve as the reference at both stages.
TEST_P(BerRsaKey, SpkiAndRsaPublicKeyDecodeToOpenSslNandE) {
  EVP_PKEY* key = MakeRsaKey(GetParam().bits, GetParam().exponent);
  ASSERT_NE(key, nullptr);
  Bytes spki = OpenSslDer(i2d_PUBKEY, key);
  Bytes rsaPublicKey = OpenSslDer(i2d_PublicKey, key);
  Item in{spki.data(), static_cast<uint32_t>(spki.size())};
  Item algorithm{}, parameters{}, subjectPublicKey{};
  ASSERT_EQ(Ber_DecodeSubjectPublicKeyInfo(&algorithm, &parameters, &subjectPublicKey, &in), 0);
  // The object identifier comes back as content only, without its 06 09 header, whereas the
  // parameters on the next line are a whole element, tag and length included.
  EXPECT_EQ(ToHex(algorithm), "2a864886f70d010101");  // rsaEncryption
  EXPECT_EQ(ToHex(parameters), "0500");
  EXPECT_EQ(ToHex(subjectPublicKey), ToHex(rsaPublicKey));
  // The results point into the input.
  EXPECT_GE(subjectPublicKey.data, spki.data());
  // Because the Items are views and not copies, spki has to stay alive and unchanged for as long
  // as algorithm, parameters, subjectPublicKey, n and e are read.
  EXPECT_LE(subjectPublicKey.data + subjectPublicKey.length, spki.data() + spki.size());

  Item n{}, e{};
  // The last field of a template entry is an index into this array. The SEQUENCE itself has no
  // output, so slot 0 is null, and the two integers go to slots 1 and 2.
  void* values[3] = {nullptr, &n, &e};
  uint32_t consumed = 0;
  ASSERT_EQ(Ber_DecodeBuffer(&consumed, RsaPublicKeyTemplate, values, subjectPublicKey.data,
                             subjectPublicKey.length),
            0);
  EXPECT_EQ(consumed, subjectPublicKey.length);
  // The modulus has its top bit set, so DER puts a 00 octet before it. KeyParam gives the
  // magnitude without that octet, so the comparison holds only if the decoder strips it.
  EXPECT_EQ(ToHex(n), ToHex(KeyParam(key, OSSL_PKEY_PARAM_RSA_N)));
  EXPECT_EQ(ToHex(e), ToHex(KeyParam(key, OSSL_PKEY_PARAM_RSA_E)));
  EVP_PKEY_free(key);
}

// The sizes reach the different length forms. With exponent 65537 the outer header is 30 5c for
// 512 bits, 30 81 9f for 1024 bits and 30 82 01 22 for 2048 bits. Exponent 3 gives a one-octet
// integer, 65537 the three octets 01 00 01.
INSTANTIATE_TEST_SUITE_P(Sizes, BerRsaKey,
                         ::testing::Values(KeyCase{512, 65537}, KeyCase{512, 3},
                                           KeyCase{768, 65537}, KeyCase{1024, 3},
                                           KeyCase{1024, 65537}, KeyCase{1536, 65537},
                                           KeyCase{2048, 65537}, KeyCase{2048, 3}));

// ---------------------------------------------------------------------------------------------
// Edge cases through the templates
// ---------------------------------------------------------------------------------------------

// A marker Item, to see which outputs the decoder left alone.
const uint8_t kUntouched = 0;
// Both the address and the length 77 are recognisable, so an output that was set to null or to an
// empty Item can be told from one that was never written.
constexpr Item kUnset{&kUntouched, 77};

// One input for Ber_DecodeSubjectPublicKeyInfo with its expected return code: 0 for success, 524
// for a refused encoding. The parameters field matters only when rc is 0.
struct SpkiCase {
  const char* name;
  const char* hex;
  int rc;
  const char* parameters;  // expected parameters hex; nullptr: left unchanged
};

// Most inputs vary one small key. In the first, the outer length 0d is 13: 9 bytes of inner
// SEQUENCE (header, 5-byte OID element, 05 00) and 4 of BIT STRING. When editing a case, adjust
// both lengths, or it may be refused for another reason than its name says. In the malformed ANY
// case, 05 05 claims five content bytes where the inner SEQUENCE has none left; being optional
// does not turn that into an absent element.
const SpkiCase kSpkiCases[] = {
    {"with NULL parameters", "30 0d 30 07 06 03 2a 03 04 05 00 03 02 00 ff", 0, "0500"},
    {"OID only", "30 0b 30 05 06 03 2a 03 04 03 02 00 ff", 0, nullptr},
    {"bytes after the outer element ignored", "30 0b 30 05 06 03 2a 03 04 03 02 00 ff 01 02", 0,
     nullptr},
    {"extra element after the parameters", "30 0f 30 09 06 03 2a 03 04 05 00 05 00 03 02 00 ff",
     524, nullptr},
    {"extra element after the BIT STRING", "30 0d 30 05 06 03 2a 03 04 03 02 00 ff 05 00", 524,
     nullptr},
    {"BIT STRING missing", "30 07 30 05 06 03 2a 03 04", 524, nullptr},
    {"key with unused bits", "30 0b 30 05 06 03 2a 03 04 03 02 03 f8", 524, nullptr},
    {"non-minimal 81 length accepted", "30 0c 30 81 05 06 03 2a 03 04 03 02 00 ff", 0, nullptr},
    {"length octet 83", "30 83 00 00 0b 30 05 06 03 2a 03 04 03 02 00 ff", 524, nullptr},
    {"indefinite length on a primitive", "30 0b 30 05 06 80 2a 03 04 03 02 00 ff", 524, nullptr},
    {"element runs past the input", "30 0b 30 05 06 03 2a 03 04 03 03 00 ff", 524, nullptr},
    {"optional ANY facing a malformed element", "30 0d 30 07 06 03 2a 03 04 05 05 03 02 00 ff",
     524, nullptr},
    {"wrong outer identifier", "31 0b 30 05 06 03 2a 03 04 03 02 00 ff", 524, nullptr},
    {"indefinite lengths", "30 80 30 80 06 03 2a 03 04 05 00 00 00 03 02 00 ff 00 00", 0, "0500"},
    {"indefinite without end-of-contents", "30 80 30 05 06 03 2a 03 04 03 02 00 ff 01 02", 524,
     nullptr},
    {"indefinite inner without end-of-contents",
     "30 80 30 80 06 03 2a 03 04 05 00 01 00 03 02 00 ff 00 00", 524, nullptr},
    {"indefinite header at the very end", "30 80", 524, nullptr},
    {"empty input", "", 524, nullptr},
};

// Runs each case with all three outputs preset to the marker, so the checks can tell a written
// output from an untouched one.
TEST(BerDecodeSpki, EdgeCases) {
  for (const auto& c : kSpkiCases) {
    SCOPED_TRACE(c.name);
    Bytes in = Hex(c.hex);
    Item spki{in.data(), static_cast<uint32_t>(in.size())};
    Item algorithm = kUnset, parameters = kUnset, key = kUnset;
    int rc = Ber_DecodeSubjectPublicKeyInfo(&algorithm, &parameters, &key, &spki);
    EXPECT_EQ(rc, c.rc);
    if (rc != 0) {
      // After a failure only key is checked; the test promises nothing about algorithm and
      // parameters, so callers should not read them then.
      EXPECT_EQ(key.data, kUnset.data);  // written only on success
      continue;
    }
    // Every accepted input carries the OID 2a 03 04 and the single key byte ff, which is why these
    // two expectations are constants and not fields of the case.
    EXPECT_EQ(ToHex(algorithm), "2a0304");
    EXPECT_EQ(ToHex(key), "ff");
    // An absent optional element leaves its Item as it was, so a caller who wants to detect
    // absence has to initialise the Item first.
    if (c.parameters == nullptr) {
      EXPECT_EQ(parameters.data, kUnset.data);
      EXPECT_EQ(parameters.length, kUnset.length);
    } else {
      EXPECT_EQ(ToHex(parameters), c.parameters);
    }
  }
}

TEST(BerDecodeTemplate, OuterSequenceCutShortInBufferMode) {
  // The whole encoding lies in memory, but the length handed over ends inside the outer
  // SEQUENCE: the decoder refuses it without looking at the octets beyond.
  struct Case {
    const BerTemplateEntry* templ;
    const char* hex;
    uint32_t withheld;  // octets at the end left out of the length
  } cases[] = {
      {SpkiTemplate, "30 0b 30 05 06 03 2a 03 04 03 02 00 ff", 1},
      {SpkiTemplate, "30 0b 30 05 06 03 2a 03 04 03 02 00 ff", 4},
      {SpkiTemplate, "30 0b 30 05 06 03 2a 03 04 03 02 00 ff", 11},
      {RsaPublicKeyTemplate, "30 06 02 01 05 02 01 03", 1},
      {RsaPublicKeyTemplate, "30 81 06 02 01 05 02 01 03", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hex) + " less " + std::to_string(c.withheld));
    Bytes in = Hex(c.hex);
    Item a{}, b{};
    BitStringValue key{};
    void* values[4] = {nullptr, &a, &b, &key};
    uint32_t whole = static_cast<uint32_t>(in.size());
    ASSERT_EQ(Ber_DecodeBuffer(nullptr, c.templ, values, in.data(), whole), 0);
    uint32_t consumed = 77;
    EXPECT_EQ(Ber_DecodeBuffer(&consumed, c.templ, values, in.data(), whole - c.withheld), 524);
    EXPECT_EQ(consumed, 77u);
  }
}

// The input is 20 bytes: both SEQUENCEs are indefinite, each closed by 00 00, and a stray aa
// follows. The count must be 19, which includes both end markers but not the stray byte.
TEST(BerDecodeSpki, IndefiniteConsumedCountsEndOfContents) {
  Bytes in = Hex("30 80 30 80 06 03 2a 03 04 05 00 00 00 03 02 00 ff 00 00 aa");
  Item algorithm{}, parameters{};
  // The slot's type depends on the entry's handler: the BIT STRING entry fills a BitStringValue,
  // the others an Item. Nothing checks this through void*, so a wrong type here would corrupt
  // memory.
  BitStringValue key{};
  void* values[4] = {nullptr, &algorithm, &parameters, &key};
  uint32_t consumed = 0;
  ASSERT_EQ(Ber_DecodeBuffer(&consumed, SpkiTemplate, values, in.data(),
                             static_cast<uint32_t>(in.size())), 0);
  EXPECT_EQ(consumed, in.size() - 1);
}

// The template reports the unused-bit count and leaves the judgement to its caller. The same bytes
// are refused with 524 by Ber_DecodeSubjectPublicKeyInfo in the case "key with unused bits". The
// null consumed pointer and the null slot of the absent parameters are both accepted.
TEST(BerDecodeSpki, BitStringHandedOverUnchanged) {
  Bytes in = Hex("30 0b 30 05 06 03 2a 03 04 03 02 03 f8");
  Item algorithm{};
  BitStringValue key{};
  void* values[4] = {nullptr, &algorithm, nullptr, &key};
  ASSERT_EQ(Ber_DecodeBuffer(nullptr, SpkiTemplate, values, in.data(),
                             static_cast<uint32_t>(in.size())), 0);
  EXPECT_EQ(key.unusedBits, 3u);
  EXPECT_EQ(ToHex(key.data, key.length), "f8");
}

// The input ends after the inner SEQUENCE, with no BIT STRING. With the sentinel in slot 3 that
// entry counts as absent and decoding succeeds; a null slot does not have this effect, and the
// missing element gives 524.
TEST(BerDecodeSpki, SkipSentinelMakesAnEntryAbsent) {
  Bytes in = Hex("30 09 30 07 06 03 2a 03 04 05 00");
  Item algorithm{}, parameters{};
  void* values[4] = {nullptr, &algorithm, &parameters,
                     const_cast<uint8_t*>(&BerSkipSentinel)};
  EXPECT_EQ(Ber_DecodeBuffer(nullptr, SpkiTemplate, values, in.data(), 11), 0);
  EXPECT_EQ(ToHex(parameters), "0500");
  void* required[4] = {nullptr, &algorithm, &parameters, nullptr};
  EXPECT_EQ(Ber_DecodeBuffer(nullptr, SpkiTemplate, required, in.data(), 11), 524);
}

// Calls the two value handlers directly on hand-built elements. Integers lose their leading zeros,
// so 00 becomes an empty value and 00 00 01 becomes 01, while 80 is negative and refused. A BIT
// STRING needs its count octet, at most 7, and a count above 0 needs data after it: 00 alone is an
// empty string, 05 alone is an error.
TEST(BerDecodeHandlers, IntegersAndBitStrings) {
  struct Case {
    uint8_t tag;
    const char* content;
    int rc;
    const char* value;
    uint32_t unused;
  } cases[] = {
      {0x02, "00", 0, "", 0},         {0x02, "00 00 01", 0, "01", 0}, {0x02, "7f", 0, "7f", 0},
      {0x02, "80", 524, "", 0},       {0x02, "", 524, "", 0},         {0x03, "00", 0, "", 0},
      {0x03, "08 ff", 524, "", 0},    {0x03, "05", 524, "", 0},       {0x03, "", 524, "", 0},
      {0x03, "03 f8", 0, "f8", 3},    {0x03, "00 a0 b0", 0, "a0b0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + c.content);
    Bytes content = Hex(c.content);
    Bytes element{c.tag, static_cast<uint8_t>(content.size())};
    element.insert(element.end(), content.begin(), content.end());
    // The element is laid out as one tag octet, one length octet and the content, so the content
    // starts at offset 2. A single length octet is enough because every content here is shorter
    // than 128 bytes.
    BerElement e{c.tag, element.data() + 1, element.data() + 2,
                 static_cast<uint32_t>(content.size()), element.data(),
                 static_cast<uint32_t>(element.size())};
    if (c.tag == 0x02) {
      Item value{};
      EXPECT_EQ(Ber_DecodeUnsignedInteger(&e, &value), c.rc);
      if (c.rc == 0) {
        EXPECT_EQ(ToHex(value), c.value);
        // Stripping zeros may only move the start forward: the value still ends where the element
        // ends, even when nothing is left of it.
        EXPECT_EQ(value.data + value.length, element.data() + element.size());
      }
    } else {
      BitStringValue value{};
      EXPECT_EQ(Ber_DecodeBitString(&e, &value), c.rc);
      if (c.rc == 0) {
        EXPECT_EQ(ToHex(value.data, value.length), c.value);
        EXPECT_EQ(value.unusedBits, c.unused);
      }
    }
  }
}

// Shows that the integer rules also hold through the template: 85 has its top bit set and is
// negative, 02 00 has no content. A missing second integer and a surplus third one are refused as
// well.
TEST(BerDecodeRsaPublicKey, RefusesNegativeAndEmptyIntegers) {
  struct Case {
    const char* hex;
    int rc;
  } cases[] = {
      {"30 06 02 01 05 02 01 03", 0},   {"30 06 02 01 85 02 01 03", 524},
      {"30 05 02 00 02 01 03", 524},    {"30 03 02 01 05", 524},
      {"30 09 02 01 05 02 01 03 02 01 01", 524},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes in = Hex(c.hex);
    Item n{}, e{};
    void* values[3] = {nullptr, &n, &e};
    EXPECT_EQ(Ber_DecodeBuffer(nullptr, RsaPublicKeyTemplate, values, in.data(),
                               static_cast<uint32_t>(in.size())), c.rc);
  }
}

// Here the ANY is mandatory, unlike in the SubjectPublicKeyInfo template, so a SEQUENCE holding
// just the OID gives 524.
TEST(BerDecodeAlgId, ParametersAreRequired) {
  Item oid{}, parameters{};
  void* values[3] = {nullptr, &oid, &parameters};
  Bytes only = Hex("30 05 06 03 2b 0e 03");
  EXPECT_EQ(Ber_DecodeBuffer(nullptr, AlgIdTemplate, values, only.data(), 7), 524);
  Bytes withNull = Hex("30 07 06 03 2b 0e 03 05 00");
  ASSERT_EQ(Ber_DecodeBuffer(nullptr, AlgIdTemplate, values, withNull.data(), 9), 0);
  EXPECT_EQ(ToHex(oid), "2b0e03");
  EXPECT_EQ(ToHex(parameters), "0500");
  // Offset 7 is the 2-byte SEQUENCE header plus the 5-byte OID element, so the Item starts at the
  // tag 05 and not at the content.
  EXPECT_EQ(parameters.data, withNull.data() + 7);
}

// "30 80" n times, then "00 00" n times: n nested indefinite lengths.
Bytes NestedIndefinite(int levels) {
  // Opening all levels before closing them gives true nesting, 4 bytes per level: two levels are
  // 30 80 30 80 00 00 00 00.
  Bytes b;
  for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x30, 0x80});
  for (int i = 0; i < levels; ++i) b.insert(b.end(), {0x00, 0x00});
  return b;
}

// An indefinite element has no stated size, so its end is found by following the nested elements,
// and the depth of that is limited. The parameters are scanned once through the template and once
// by Ber_IndefiniteSpan directly, and both must agree on the length or on the refusal.
TEST(BerDecodeAlgId, IndefiniteAnyIsScannedDownToItsEndAndCapped) {
  for (int levels : {1, 5, 32, 33, 200}) {
    SCOPED_TRACE(levels);
    Bytes parameters = NestedIndefinite(levels);
    Bytes in = Hex("06 01 2a");
    in.insert(in.end(), parameters.begin(), parameters.end());
    uint32_t content = static_cast<uint32_t>(in.size());
    // Lengths below 128 fit in one octet; longer ones use 82 and two octets. One level gives
    // content 7 and the header 30 07; 200 levels give 3 + 800 = 803, so 30 82 03 23.
    Bytes header = content < 128 ? Bytes{0x30, static_cast<uint8_t>(content)}
                                 : Bytes{0x30, 0x82, static_cast<uint8_t>(content >> 8),
                                         static_cast<uint8_t>(content)};
    in.insert(in.begin(), header.begin(), header.end());
    Item oid{}, any{};
    void* values[3] = {nullptr, &oid, &any};
    int rc = Ber_DecodeBuffer(nullptr, AlgIdTemplate, values, in.data(),
                              static_cast<uint32_t>(in.size()));
    uint32_t span = 0;
    int spanRc = Ber_IndefiniteSpan(&span, parameters.data(),
                                    static_cast<uint32_t>(parameters.size()));
    if (levels <= static_cast<int>(BerIndefiniteDepthMax)) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(any.length, parameters.size());
      EXPECT_EQ(spanRc, 0);
      EXPECT_EQ(span, parameters.size());
    } else {
      EXPECT_EQ(rc, 524);
      EXPECT_EQ(spanRc, 524);
    }
  }
}

// The four ff bytes are not a valid element, yet the call succeeds, because a definite length is
// enough to step over the algorithm. Callers have to examine the returned element themselves. With
// an indefinite length the end must be searched for, and the Item then includes the closing 00 00.
TEST(BerDecodeDigestInfo, AlgorithmTakenWholeUnexamined) {
  Bytes in = Hex("30 0b 30 04 ff ff ff ff 04 03 01 02 03");
  Item algorithm{}, digest{};
  ASSERT_EQ(Ber_DecodeDigestInfo(&algorithm, &digest, in.data(), 13), 0);
  EXPECT_EQ(ToHex(algorithm), "3004ffffffff");
  EXPECT_EQ(ToHex(digest), "010203");
  Bytes sha1 = Hex("30 21 30 09 06 05 2b 0e 03 02 1a 05 00 04 14"
                   "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13");
  ASSERT_EQ(Ber_DecodeDigestInfo(&algorithm, &digest, sha1.data(), 35), 0);
  EXPECT_EQ(ToHex(algorithm), "300906052b0e03021a0500");
  EXPECT_EQ(digest.length, 20u);
  Bytes indefiniteAlgorithm = Hex("30 0b 30 80 06 01 2a 00 00 04 02 aa bb");
  ASSERT_EQ(Ber_DecodeDigestInfo(&algorithm, &digest, indefiniteAlgorithm.data(), 13), 0);
  EXPECT_EQ(ToHex(algorithm), "308006012a0000");
  Bytes octetsMissing = Hex("30 0b 30 09 06 05 2b 0e 03 02 1a 05 00");
  EXPECT_EQ(Ber_DecodeDigestInfo(&algorithm, &digest, octetsMissing.data(), 13), 524);
}

// The input starts with 04 where the optional outermost entry wants 30. That is a success with 0
// bytes consumed, and the entries nested below are skipped with it, so a caller has to look at
// consumed to notice the absence. Presetting it to 99 proves that it is written.
TEST(BerDecodeTemplate, OptionalOutermostEntryMayBeAbsent) {
  const BerTemplateEntry optionalSequence[] = {
      {BerFlag_Optional | 0x30, nullptr, nullptr, 0},
      {0x02, Ber_DecodeUnsignedInteger, nullptr, 1},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Bytes in = Hex("04 01 00");
  Item value = kUnset;
  void* values[2] = {nullptr, &value};
  uint32_t consumed = 99;
  EXPECT_EQ(Ber_DecodeTemplate(&consumed, optionalSequence, values, in.data(), 3, nullptr), 0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(value.data, kUnset.data);
}

// A span counts the entries to step over to pass one element: the entry, its children and the
// closing End. The whole SPKI template covers 7, its inner SEQUENCE 4 and the BIT STRING 1. An
// explicit tag wraps just the next entry and needs no End of its own, so A0, 30, 02, End makes 4
// and the 04 entry stays outside.
TEST(BerDecodeTemplate, SpanRule) {
  uint32_t span = 0;
  BerTemplate_Span(&span, SpkiTemplate);
  EXPECT_EQ(span, 7u);
  BerTemplate_Span(&span, SpkiTemplate + 1);
  EXPECT_EQ(span, 4u);
  BerTemplate_Span(&span, SpkiTemplate + 5);
  EXPECT_EQ(span, 1u);
  BerTemplate_Span(&span, DigestInfoTemplate + 1);
  EXPECT_EQ(span, 2u);
  const BerTemplateEntry explicitTag[] = {
      {0xA0, nullptr, nullptr, 0}, {0x30, nullptr, nullptr, 0}, {0x02, nullptr, nullptr, 1},
      {BerCode_End, nullptr, nullptr, 0}, {0x04, nullptr, nullptr, 2}};
  BerTemplate_Span(&span, explicitTag);
  EXPECT_EQ(span, 4u);
}

TEST(BerDecodeTemplate, ExplicitAndRepeatedEntries) {
  // [0] EXPLICIT INTEGER, then SEQUENCE OF INTEGER, in a SEQUENCE.
  const BerTemplateEntry templ[] = {
      {0x30, nullptr, nullptr, 0},
      {0xA0, nullptr, nullptr, 0},
      {0x02, Ber_DecodeCopy, nullptr, 1},
      {BerFlag_Repeated | 0x30, nullptr, nullptr, 2},
      {0x02, Ber_DecodeCopy, nullptr, 3},
      {BerCode_End, nullptr, nullptr, 0},
  };
  // The outer length 0e is 14: 5 bytes for a0 03 02 01 07 and 9 for the list. The list's slot
  // receives the whole element with its header, while Ber_DecodeCopy hands out content alone, such
  // as 07.
  Bytes in = Hex("30 0e a0 03 02 01 07 30 07 02 01 01 02 02 01 02");
  Item version{}, list{}, last{};
  void* values[4] = {nullptr, &version, &list, &last};
  ASSERT_EQ(Ber_DecodeBuffer(nullptr, templ, values, in.data(), 16), 0);
  EXPECT_EQ(ToHex(version), "07");
  EXPECT_EQ(ToHex(list), "300702010102020102");
  EXPECT_EQ(ToHex(last), "0102");  // every element lands in the same slot: the last one
  Bytes indefinite = Hex("30 80 a0 80 02 01 07 00 00 30 80 02 01 01 00 00 00 00");
  ASSERT_EQ(Ber_DecodeBuffer(nullptr, templ, values, indefinite.data(),
                             static_cast<uint32_t>(indefinite.size())), 0);
  EXPECT_EQ(ToHex(last), "01");
  // Inside the indefinite a0 element the one wrapped INTEGER is followed by 05 00 where 00 00 has
  // to stand, so the explicit tag never closes properly.
  Bytes explicitNoEnd = Hex("30 80 a0 80 02 01 07 05 00 30 80 02 01 01 00 00 00 00");
  EXPECT_EQ(Ber_DecodeBuffer(nullptr, templ, values, explicitNoEnd.data(),
                             static_cast<uint32_t>(explicitNoEnd.size())), 524);
}

TEST(BerDecodeTemplate, PrimitiveFormOfAConstructedEntry) {
  // An implicitly tagged constructed OCTET STRING: its primitive form is decoded by the next
  // entry on the same element; either way the entry's own slot gets the whole element.
  const BerTemplateEntry templ[] = {
      {BerFlag_Children | 0x24, nullptr, nullptr, 1},
      {0x04, Ber_DecodeCopy, nullptr, 2},
      {BerCode_End, nullptr, nullptr, 0},
  };
  // The tag 24 is 04 with the constructed bit 20 set. Both accepted forms give the octets aa bb;
  // in the last case the content is 5 bytes, the inner OCTET STRING takes 4, and cc remains.
  struct Case {
    const char* hex;
    int rc;
    const char* octets;
  } cases[] = {
      {"04 02 aa bb", 0, "aabb"},
      {"24 04 04 02 aa bb", 0, "aabb"},
      {"05 00", 524, ""},
      {"24 05 04 02 aa bb cc", 524, ""},  // content left over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes in = Hex(c.hex);
    Item whole{}, octets{};
    void* values[3] = {nullptr, &whole, &octets};
    uint32_t consumed = 0;
    ASSERT_EQ(Ber_DecodeBuffer(&consumed, templ, values, in.data(),
                               static_cast<uint32_t>(in.size())), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(consumed, in.size());
    EXPECT_EQ(ToHex(whole), ToHex(in));
    EXPECT_EQ(ToHex(octets), c.octets);
  }
}

// ---------------------------------------------------------------------------------------------
// Stream mode
// ---------------------------------------------------------------------------------------------

// A reader over a byte string; a read delivers less than asked only at the end.
struct VectorReader {
  // Must stay the first member: VectorRead receives a BerReader pointer and casts it back to the
  // enclosing VectorReader.
  BerReader base;
  const Bytes* input;
  size_t position;
};

int VectorRead(BerReader* reader, uint8_t* destination, uint32_t* got, uint32_t room) {
  VectorReader* r = reinterpret_cast<VectorReader*>(reader);
  // Position never passes the input's size, so the subtraction can't wrap. At the end n is 0, and
  // the reader reports that through got while still returning 0.
  size_t n = std::min<size_t>(room, r->input->size() - r->position);
  std::copy_n(r->input->data() + r->position, n, destination);
  r->position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

const BerReaderOps kVectorReaderOps = {nullptr, VectorRead};

// A stream over input with a first buffer of the given size.
void OpenStream(BerInputStream* stream, VectorReader* reader, const Bytes* input,
                uint32_t firstBuffer) {
  *reader = VectorReader{{&kVectorReaderOps}, input, 0};
  // The buffer comes from Mem_Alloc because the stream may replace it by a larger one; tests don't
  // free it themselves but finish with BerInputStream_Release. The stream and reader keep
  // pointers, so reader and input must outlive the decoding.
  BerInputStream_Init(stream, &reader->base, static_cast<uint8_t*>(Mem_Alloc(firstBuffer)),
                      firstBuffer);
}

// The 4-byte first buffer holds just 30 80 02 01, so the first integer's content is already
// missing and the stream has to refill and grow in the middle of an element.
TEST(BerStream, IndefiniteSequenceDecodedThroughTheStream) {
  const BerTemplateEntry templ[] = {
      {0x30, nullptr, nullptr, 0},
      {0x02, Ber_DecodeUnsignedInteger, nullptr, 1},
      {0x02, Ber_DecodeUnsignedInteger, nullptr, 2},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Bytes input = Hex("30 80 02 01 05 02 02 00 87 00 00");
  BerInputStream stream;
  VectorReader reader;
  OpenStream(&stream, &reader, &input, 4);
  Item a{}, b{};
  void* values[3] = {nullptr, &a, &b};
  uint32_t consumed = 0;
  // A null input of length 0 together with a stream means that the bytes come from the stream.
  ASSERT_EQ(Ber_DecodeTemplate(&consumed, templ, values, nullptr, 0, &stream), 0);
  EXPECT_EQ(consumed, input.size());
  EXPECT_EQ(stream.capacity, BerStreamBufferSize);  // enlarged once
  EXPECT_EQ(ToHex(a), "05");
  EXPECT_EQ(ToHex(b), "87");
  // The Items point into the stream's buffer, so their values have to be compared before this
  // call.
  BerInputStream_Release(&stream);

  // A streamed entry with a value slot keeps the stream and receives the whole element.
  const BerTemplateEntry streamed[] = {
      {BerFlag_Streamed | 0x30, nullptr, nullptr, 3},
      {0x02, Ber_DecodeUnsignedInteger, nullptr, 1},
      {0x02, Ber_DecodeUnsignedInteger, nullptr, 2},
      {BerCode_End, nullptr, nullptr, 0},
  };
  // The outer entry now uses slot 3, so the array needs a fourth element. The whole element is the
  // full 11 bytes, including the closing 00 00.
  Item whole{};
  void* withWhole[4] = {nullptr, &a, &b, &whole};
  OpenStream(&stream, &reader, &input, 4);
  ASSERT_EQ(Ber_DecodeTemplate(&consumed, streamed, withWhole, nullptr, 0, &stream), 0);
  EXPECT_EQ(ToHex(whole), ToHex(input));
  EXPECT_EQ(whole.data, stream.buffer);
  BerInputStream_Release(&stream);

  Bytes missingEnd = Hex("30 80 02 01 05 02 02 00 87 05 00");
  OpenStream(&stream, &reader, &missingEnd, 64);
  EXPECT_EQ(Ber_DecodeTemplate(&consumed, templ, values, nullptr, 0, &stream), 524);
  BerInputStream_Release(&stream);
}

// Gathers the content of a piecewise element and counts the calls.
struct Pieces {
  // Content is appended in call order, so it equals the original only if the pieces arrive
  // complete, in order and without overlap.
  Bytes content;
  int calls = 0;
  int withMore = 0;
};

int CollectPiece(BerElement* element, void* value) {
  Pieces* p = static_cast<Pieces*>(value);
  ++p->calls;
  // The tag field carries flag bits above the tag octet. The test expects this one on one of the
  // two pieces delivered.
  if (element->tag & 0x400) ++p->withMore;
  p->content.insert(p->content.end(), element->content,
                    element->content + element->contentLength);
  return 0;
}

// A long element need not fit in the buffer at once: an entry with the pieces flag and a handler
// gets it in several calls, which share the same value slot.
TEST(BerStream, LongElementDeliveredInPieces) {
  const BerTemplateEntry templ[] = {
      {0x30, nullptr, nullptr, 0},
      {0x02, Ber_DecodeCopy, nullptr, 1},
      {BerFlag_Pieces | BerCode_Any, CollectPiece, nullptr, 2},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Bytes payload(40000);
  // Neighbouring bytes differ, so a piece that is off by one byte shows up in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
  // The length 82 9c 40 is 40000, the payload size; the two must be changed together. In all the
  // input has 5 + 4 + 40000 + 2 = 40011 bytes, which consumed has to match.
  Bytes input = Hex("30 80 02 01 09 04 82 9c 40");
  input.insert(input.end(), payload.begin(), payload.end());
  input.insert(input.end(), {0x00, 0x00});
  BerInputStream stream;
  VectorReader reader;
  OpenStream(&stream, &reader, &input, 16);
  Item integer{};
  Pieces pieces;
  void* values[3] = {nullptr, &integer, &pieces};
  uint32_t consumed = 0;
  ASSERT_EQ(Ber_DecodeTemplate(&consumed, templ, values, nullptr, 0, &stream), 0);
  EXPECT_EQ(consumed, input.size());
  EXPECT_EQ(pieces.content, payload);
  EXPECT_EQ(pieces.calls, 2);
  EXPECT_EQ(pieces.withMore, 1);
  BerInputStream_Release(&stream);

  // A piecewise element whose entry lacks the flag combination: 520.
  const BerTemplateEntry noHandler[] = {
      {0x30, nullptr, nullptr, 0},
      {0x02, Ber_DecodeCopy, nullptr, 1},
      {BerFlag_Pieces | BerCode_Any, nullptr, nullptr, 2},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Item whole{};
  void* plain[3] = {nullptr, &integer, &whole};
  OpenStream(&stream, &reader, &input, 16);
  // The code 520 sets a template that can't take pieces apart from malformed input, which gives
  // 524; the input is the one that decoded correctly above.
  EXPECT_EQ(Ber_DecodeTemplate(&consumed, noHandler, plain, nullptr, 0, &stream), 520);
  BerInputStream_Release(&stream);
}

TEST(BerStream, FailedRefillAllocationGives518) {
  const BerTemplateEntry templ[] = {
      {0x30, nullptr, nullptr, 0},
      {0x02, Ber_DecodeCopy, nullptr, 1},
      {BerCode_End, nullptr, nullptr, 0},
  };
  Bytes input = Hex("30 80 02 01 05 00 00");
  Item value{};
  void* values[2] = {nullptr, &value};
  // The body builds a new stream and reader on each run, so reading restarts at position 0 and
  // nothing carries over from a failed run. The second function expects 518 if an allocation was
  // made to fail and 0 otherwise.
  toolkit_test::SweepAllocationFailures(
      [&] {
        BerInputStream stream;
        VectorReader reader;
        reader = VectorReader{{&kVectorReaderOps}, &input, 0};
        // Starting without a buffer forces an allocation before the first byte can be read, which
        // gives the sweep something to fail.
        BerInputStream_Init(&stream, &reader.base, nullptr, 0);
        uint32_t consumed = 0;
        int rc = Ber_DecodeTemplate(&consumed, templ, values, nullptr, 0, &stream);
        if (rc == 0) {
          EXPECT_EQ(ToHex(value), "05");  // points into the stream's buffer
        }
        // Runs after failed decodes too, so a buffer obtained before the failure is still given
        // back.
        BerInputStream_Release(&stream);
        return rc;
      },
      [&](int k, int rc, bool hit) { EXPECT_EQ(rc, hit ? 518 : 0) << k; });
}

}  // namespace
