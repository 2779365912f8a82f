// The provider handshake: the embedded certificates, the challenge, and the verification of
// answers built by the stand-in provider (valid ones and one per fault), with OpenSSL as the
// oracle for the digests.
#include "provider/handshake.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "provider/provider_answer.h"

namespace {

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open gives an iterator already at its end, so the result is an empty
  // vector and no error. Callers have to notice that themselves, as the ASSERT_FALSE checks on
  // empty fixtures do.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The test CA's files and the toolkit's certificate fixtures.
std::string FixturePath(const char* relative) {
  return std::string(KOVO_FIXTURES) + "/" + relative;
}

// SHA-1 of data by OpenSSL.
std::vector<uint8_t> OpenSslSha1(const uint8_t* data, size_t length) {
  std::vector<uint8_t> digest(20);
  unsigned int size = 0;
  // A failing digest is recorded as a test failure but does not stop the caller, which then
  // compares against the 20 zero octets set above.
  EXPECT_EQ(EVP_Digest(data, length, digest.data(), &size, EVP_sha1(), nullptr), 1);
  return digest;
}

// Build and Verify both use this challenge. They must agree on it, because an answer that echoes
// another challenge is refused.
constexpr uint8_t TestChallenge[ProviderChallengeLength] = {
    0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Every test starts and ends with the embedded roots checked.
class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is ignored on purpose: Handshake_Reset returns -1 when there is nothing to clear,
    // which is the normal case here. The state is global, so a check left over from elsewhere
    // would otherwise make Handshake_CheckRoots return at once.
    Handshake_Reset();
    ASSERT_EQ(Handshake_CheckRoots(), 0);
  }
  void TearDown() override { Handshake_Reset(); }

  // Builds an answer to TestChallenge; its session's counter starts at 0x01020304.
  static ProviderAnswer Build(AnswerFault fault) {
    ProviderAnswer answer{};
    // EXPECT instead of ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(provider_answer_build(TestChallenge, 0x01020304u, fault, &answer));
    return answer;
  }

  // Verifies the first length octets of the answer from a heap block of exactly that size.
  static int Verify(const std::vector<uint8_t>& bytes, uint64_t length, ProviderSession* session) {
    // A vector may own more memory than its size, which would hide a small overread from a memory
    // checker; a block of exactly length octets has no such slack. Length 0 still gets one octet,
    // so the callee sees a valid pointer and has only the length to object to. The length must not
    // exceed bytes.size(), because the copy reads that many octets.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length > 0 ? length : 1]);
    if (length > 0) std::memcpy(exact.get(), bytes.data(), length);
    return Handshake_VerifyResponse(exact.get(), length, TestChallenge, session);
  }
};

TEST_F(Handshake, EmbeddedCertsVerifyOnce) {
  const std::vector<uint8_t> root = ReadFile(FixturePath("provider/root.der"));
  const std::vector<uint8_t> ca = ReadFile(FixturePath("provider/ca.der"));
  ASSERT_EQ(root,
            std::vector<uint8_t>(EmbeddedRootCert, EmbeddedRootCert + EmbeddedRootCertLength));
  ASSERT_EQ(ca, std::vector<uint8_t>(EmbeddedCaCert, EmbeddedCaCert + EmbeddedCaCertLength));

  // The state points at the tbsCertificates inside the embedded arrays (behind 30 82 LL LL).
  EXPECT_EQ(handshakeRoots.rootsVerified, 1u);
  EXPECT_EQ(handshakeRoots.rootTbs, EmbeddedRootCert + 4);
  EXPECT_EQ(handshakeRoots.caTbs, EmbeddedCaCert + 4);
  EXPECT_EQ(handshakeRoots.rootTbsLength, 4u + (EmbeddedRootCert[6] << 8 | EmbeddedRootCert[7]));
  EXPECT_EQ(handshakeRoots.caTbsLength, 4u + (EmbeddedCaCert[6] << 8 | EmbeddedCaCert[7]));

  // While verified, a second check returns at once: it does not even look at the pointers.
  const HandshakeRootState kept = handshakeRoots;
  handshakeRoots.caTbs = nullptr;
  EXPECT_EQ(Handshake_CheckRoots(), 0);
  EXPECT_EQ(handshakeRoots.caTbs, nullptr);
  handshakeRoots = kept;

  EXPECT_EQ(Handshake_Reset(), 0);
  EXPECT_EQ(handshakeRoots.rootsVerified, 0u);
  EXPECT_EQ(handshakeRoots.rootTbs, nullptr);
  EXPECT_EQ(handshakeRoots.caTbsLength, 0u);
  EXPECT_EQ(Handshake_Reset(), -1);
}

TEST_F(Handshake, RootFailuresClearTheState) {
  Handshake_Reset();
  const std::vector<uint8_t> root(EmbeddedRootCert, EmbeddedRootCert + EmbeddedRootCertLength);
  const std::vector<uint8_t> ca(EmbeddedCaCert, EmbeddedCaCert + EmbeddedCaCertLength);
  const std::vector<uint8_t> sha256Root = ReadFile(FixturePath("toolkit/cert-v3-rsa2048.der"));
  const std::vector<uint8_t> foreignSha1 = ReadFile(FixturePath("toolkit/cert-v3-rsa1024.der"));
  ASSERT_FALSE(sha256Root.empty());
  ASSERT_FALSE(foreignSha1.empty());
  std::vector<uint8_t> badRootTbs = root;
  badRootTbs[4] = 0x31;  // the tbsCertificate is no longer a SEQUENCE

  struct Case {
    const char* what;
    const std::vector<uint8_t>* root;
    uint32_t rootLength;
    const std::vector<uint8_t>* ca;
    int expected;
  };
  const Case cases[] = {
      {"embedded pair", &root, EmbeddedRootCertLength, &ca, 0},
      {"root cut short", &root, EmbeddedRootCertLength - 1, &ca, -1},
      {"root of length 0", &root, 0, &ca, -1},
      {"root tbsCertificate not a SEQUENCE", &badRootTbs, EmbeddedRootCertLength, &ca, -2},
      {"root signed with sha256", &sha256Root, static_cast<uint32_t>(sha256Root.size()), &ca, -11},
      {"CA signed with sha256", &root, EmbeddedRootCertLength, &sha256Root, -11},
      {"CA not issued by the root", &root, EmbeddedRootCertLength, &foreignSha1, -1},
      {"root and CA swapped", &ca, EmbeddedCaCertLength, &root, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Handshake_CheckRootCerts(c.root->data(), c.rootLength, c.ca->data(),
                                       static_cast<uint32_t>(c.ca->size())),
              c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(handshakeRoots.rootsVerified, 0u);
      EXPECT_EQ(handshakeRoots.rootTbs, nullptr);
      EXPECT_EQ(handshakeRoots.caTbs, nullptr);
      EXPECT_EQ(handshakeRoots.rootTbsLength, 0u);
      EXPECT_EQ(handshakeRoots.caTbsLength, 0u);
    }
    Handshake_Reset();
  }
}

TEST_F(Handshake, ChallengeFollowsTheCounter) {
  EXPECT_EQ(Handshake_MakeChallenge(nullptr), -4);

  challengeSeed.counter = 0xFFFE;
  uint8_t first[ProviderChallengeLength] = {};
  uint8_t second[ProviderChallengeLength] = {};
  ASSERT_EQ(Handshake_MakeChallenge(first), 0);
  EXPECT_EQ(challengeSeed.counter, 0xFFFF);
  EXPECT_EQ(std::memcmp(challengeSeed.filler, ChallengeSeedFiller, ChallengeSeedFillerLength), 0);
  EXPECT_EQ(challengeSeed.tenfold, challengeSeed.seconds * 10u);
  uint8_t seed[16];
  std::memcpy(seed, &challengeSeed, sizeof(seed));
  EXPECT_EQ(seed[14], 0xFF);
  EXPECT_EQ(seed[15], 0xFF);  // the counter is little-endian at octets 14 and 15
  const std::vector<uint8_t> digest = OpenSslSha1(seed, sizeof(seed));
  EXPECT_EQ(std::vector<uint8_t>(first, first + 16),
            std::vector<uint8_t>(digest.begin() + 4, digest.end()));

  // Within one second the counter alone makes the next challenge differ; it wraps to 0.
  ASSERT_EQ(Handshake_MakeChallenge(second), 0);
  EXPECT_EQ(challengeSeed.counter, 0);
  EXPECT_NE(std::memcmp(first, second, sizeof(first)), 0);
}

// The client speaks version 0x20000 and gives its answer 8192 octets; any other version would
// get 14336.
TEST_F(Handshake, VersionAndAnswerSize) {
  EXPECT_EQ(Handshake_Version(), 0x20000u);
  const struct {
    uint32_t version;
    uint32_t size;
  } cases[] = {{0x20000, 8192}, {0x10000, 14336}, {0x20001, 14336}, {0, 14336}};
  for (const auto& c : cases) EXPECT_EQ(Handshake_ResponseSize(c.version), c.size) << c.version;
}

TEST_F(Handshake, Sha1DigestMatchesOpenSsl) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  for (uint32_t length : {0u, 1u, 55u, 56u, 64u, 1000u}) {
    SCOPED_TRACE(length);
    uint8_t digest[20] = {};
    ASSERT_EQ(Handshake_Sha1Digest(data.data(), length, digest), 0);
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + 20), OpenSslSha1(data.data(), length));
  }
  uint8_t challenge[ProviderChallengeLength];
  ASSERT_EQ(Handshake_ChallengeFromDigest(data.data(), 100, challenge), 0);
  const std::vector<uint8_t> digest = OpenSslSha1(data.data(), 100);
  EXPECT_EQ(std::memcmp(challenge, digest.data() + 4, 16), 0);
  EXPECT_EQ(Handshake_Sha1Digest(data.data(), 10, nullptr), 520);
}

TEST_F(Handshake, SigAlgIsSha1WithRsaAndNull) {
  const std::vector<uint8_t> expected(ExpectedSignatureAlgId,
                                      ExpectedSignatureAlgId + ExpectedSignatureAlgIdLength);
  std::vector<uint8_t> sha256 = expected;
  sha256[12] = 0x0B;
  const std::vector<uint8_t> withoutNull = {0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48,
                                            0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05};
  const std::vector<uint8_t> cutShort(expected.begin(), expected.end() - 1);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* der;
    int expected;
  };
  const Case cases[] = {{"sha1WithRSAEncryption", &expected, 0},
                        {"sha256WithRSAEncryption", &sha256, 1},
                        {"no NULL parameters", &withoutNull, 1},
                        {"cut short", &cutShort, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        Cert_CheckSignatureAlgorithm(c.der->data(), static_cast<uint32_t>(c.der->size()), nullptr),
        c.expected);
  }
}

TEST_F(Handshake, CertPartsPointIntoTheCert) {
  const uint8_t* tbs = nullptr;
  const uint8_t* sigAlg = nullptr;
  const uint8_t* signature = nullptr;
  uint32_t tbsLength = 0, sigAlgLength = 0, signatureLength = 0;
  ASSERT_EQ(Cert_Split(EmbeddedCaCert, EmbeddedCaCertLength, &tbs, &tbsLength, &sigAlg,
                       &sigAlgLength, &signature, &signatureLength),
            0);
  EXPECT_EQ(tbs, EmbeddedCaCert + 4);
  EXPECT_EQ(sigAlg, tbs + tbsLength);
  EXPECT_EQ(std::memcmp(sigAlg, ExpectedSignatureAlgId, sigAlgLength), 0);
  EXPECT_EQ(signatureLength, 256u);  // RSA 2048, behind the unused-bits octet
  EXPECT_EQ(signature + signatureLength, EmbeddedCaCert + EmbeddedCaCertLength);
  EXPECT_EQ(Cert_Split(EmbeddedCaCert, EmbeddedCaCertLength, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr),
            0);
  EXPECT_EQ(Cert_Split(EmbeddedCaCert, 0, &tbs, &tbsLength, nullptr, nullptr, nullptr, nullptr),
            -8);
  EXPECT_EQ(Cert_Split(nullptr, 100, &tbs, &tbsLength, nullptr, nullptr, nullptr, nullptr), -8);

  const uint8_t* spki = nullptr;
  uint32_t spkiLength = 0;
  ASSERT_EQ(Cert_GetSubjectPublicKeyInfo(tbs, tbsLength, &spki, &spkiLength), 0);
  EXPECT_GT(spki, tbs);
  EXPECT_LE(spki + spkiLength, tbs + tbsLength);
  EXPECT_EQ(Cert_CheckTbs(tbs, tbsLength - 1), -8);
  EXPECT_EQ(Cert_CheckTbsHeader(tbs, 0), -8);

  // The CA's signature verifies under the root's key and not under its own.
  EXPECT_EQ(Cert_VerifySignature(handshakeRoots.rootTbs, handshakeRoots.rootTbsLength, tbs,
                                 tbsLength, signature, signatureLength),
            0);
  EXPECT_EQ(Cert_VerifySignature(tbs, tbsLength, tbs, tbsLength, signature, signatureLength), -1);
  EXPECT_EQ(Cert_VerifySignature(tbs, 0, tbs, tbsLength, signature, signatureLength), -8);
}

TEST_F(Handshake, ValidAnswerGivesItsSession) {
  for (AnswerFault layout : {AnswerFault::None, AnswerFault::RecordAtEnd}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const ProviderAnswer answer = Build(layout);
    ProviderSession session{};
    ASSERT_EQ(Verify(answer.bytes, answer.bytes.size(), &session), 0);
    EXPECT_EQ(std::memcmp(&session, answer.session, sizeof(session)), 0);
    EXPECT_EQ(session.callCounter, 0x01020304u);
  }
}

TEST_F(Handshake, FaultyAnswersGiveTheirCodes) {
  struct Case {
    AnswerFault fault;
    const char* what;
    int expected;
  };
  const Case cases[] = {
      {AnswerFault::ShortAnswer, "28 octets", -4},
      {AnswerFault::RecordLength47, "record length 47", -4},
      {AnswerFault::WrongEcho, "echo differs in its last octet", -1},
      {AnswerFault::ThreeCerts, "three certificates", -4},
      {AnswerFault::CertPastEnd, "certificate ends past the answer", -4},
      {AnswerFault::CertLengthWraps, "certificate offset plus length wraps", -4},
      {AnswerFault::EmptyCert, "certificate of length 0", -8},
      {AnswerFault::GarbledTbs, "tbsCertificate not a SEQUENCE", -8},
      {AnswerFault::Sha256Cert, "certificate signed with sha256", 1},
      {AnswerFault::SigAlgWithoutNull, "signatureAlgorithm without NULL", 1},
      {AnswerFault::ForeignFirstCert, "first certificate not issued by the CA", -1},
      {AnswerFault::ForeignSecondCert, "second certificate not issued by the first", -1},
      {AnswerFault::ForeignThirdCert, "third certificate not issued by the second", -1},
      {AnswerFault::ForeignLastCert, "last certificate not issued by the third", -1},
      {AnswerFault::SwappedChain, "two certificates swapped", -1},
      {AnswerFault::LargeLastKey, "last key of 2048 bits", -1},
      {AnswerFault::SignaturePastEnd, "signature runs past the answer", -4},
      {AnswerFault::WrongSignature, "record signature changed", -1},
      {AnswerFault::PrefixFirstOctet, "record signed over another first prefix octet", -1},
      {AnswerFault::PrefixLastOctet, "record signed over another last prefix octet", -1},
      {AnswerFault::RecordPastEnd, "record ends one octet past the answer", -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProviderAnswer answer = Build(c.fault);
    ProviderSession session;
    std::memset(&session, 0xA5, sizeof(session));
    EXPECT_EQ(Verify(answer.bytes, answer.bytes.size(), &session), c.expected);
    uint8_t untouched[sizeof(session)];
    std::memset(untouched, 0xA5, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&session, untouched, sizeof(session)), 0);
    EXPECT_EQ(handshakeRoots.rootsVerified, 1u);  // the roots stay verified
  }
}

TEST_F(Handshake, ArgumentsAndRootsAreCheckedFirst) {
  const ProviderAnswer answer = Build(AnswerFault::None);
  ProviderSession session{};
  EXPECT_EQ(Verify(answer.bytes, 28, &session), -4);
  EXPECT_EQ(Handshake_VerifyResponse(nullptr, 100, TestChallenge, &session), -4);
  EXPECT_EQ(Handshake_VerifyResponse(answer.bytes.data(), answer.bytes.size(), nullptr, &session),
            -4);
  EXPECT_EQ(
      Handshake_VerifyResponse(answer.bytes.data(), answer.bytes.size(), TestChallenge, nullptr),
      -4);
  // The flag alone decides: with the CA's TBS still in place but the flag down, a valid answer
  // is refused.
  const HandshakeRootState kept = handshakeRoots;
  handshakeRoots.rootsVerified = 0;
  EXPECT_EQ(Verify(answer.bytes, answer.bytes.size(), &session), -1);
  handshakeRoots = kept;
  Handshake_Reset();
  EXPECT_EQ(Verify(answer.bytes, answer.bytes.size(), &session), -1);
}

TEST_F(Handshake, EveryCutOfAValidAnswerFails) {
  // Each prefix sits in a heap block of exactly its size, so that a read past it is caught.
  const ProviderAnswer answer = Build(AnswerFault::None);
  for (uint64_t length = 0; length < answer.bytes.size(); ++length) {
    ProviderSession session{};
    const int rc = Verify(answer.bytes, length, &session);
    ASSERT_NE(rc, 0) << length;
  }
}

TEST_F(Handshake, FuzzSeedsAnswerTheFuzzChallenge) {
  // The challenge of fuzz/provider_answer.cpp. With KOVO_PROVIDER_SEED_DIR set this writes the
  // seeds anew (after tools/provider-ca/make-ca made a new test CA); the valid seed must verify.
  constexpr uint8_t FuzzChallenge[ProviderChallengeLength] = {0x46, 0x55, 0x5A, 0x5A, 0x2D, 0x63,
                                                              0x68, 0x61, 0x6C, 0x6C, 0x65, 0x6E,
                                                              0x67, 0x65, 0x2D, 0x31};
  if (const char* dir = std::getenv("KOVO_PROVIDER_SEED_DIR")) {
    const struct {
      AnswerFault fault;
      const char* name;
    } seeds[] = {{AnswerFault::None, "valid"},
                 {AnswerFault::RecordAtEnd, "valid-record-at-end"},
                 {AnswerFault::Sha256Cert, "sha256-cert"},
                 {AnswerFault::SwappedChain, "swapped-chain"},
                 {AnswerFault::WrongSignature, "wrong-signature"},
                 {AnswerFault::EmptyCert, "empty-cert"},
                 {AnswerFault::RecordPastEnd, "record-past-end"},
                 {AnswerFault::PrefixFirstOctet, "prefix-first-octet"},
                 {AnswerFault::ForeignLastCert, "foreign-last-cert"}};
    for (const auto& seed : seeds) {
      ProviderAnswer answer{};
      ASSERT_TRUE(provider_answer_build(FuzzChallenge, 0x11223344u, seed.fault, &answer));
      std::ofstream out(std::string(dir) + "/" + seed.name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(answer.bytes.data()),
                static_cast<std::streamsize>(answer.bytes.size()));
      ASSERT_TRUE(out.good());
    }
  }
  const std::vector<uint8_t> valid =
      ReadFile(FixturePath("../../fuzz/corpus/provider_answer/valid"));
  ASSERT_FALSE(valid.empty());
  ProviderSession session{};
  EXPECT_EQ(Handshake_VerifyResponse(valid.data(), valid.size(), FuzzChallenge, &session), 0);
  EXPECT_EQ(session.callCounter, 0x11223344u);
}

}  // namespace
