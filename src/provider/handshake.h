// The provider handshake: the check of the module's two embedded CA certificates, the 16-octet
// challenge made from a SHA-1 digest of the time and a counter, and the verification of the
// provider's answer (a signed record and a chain of at least four certificates issued from the
// embedded CA). Every operation runs inside a start or stop of the provider client, under its
// spin lock, which is what guards the module-wide state below.
//
// Certificates are taken apart with the toolkit's TLV codec; certificate parts are handed on
// as Items or pointer and length pairs that point into the certificate and are never copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "provider/provider_state.h"
#include "toolkit/toolkit.h"

// ---------------------------------------------------------------------------------------------
// Constant data
// ---------------------------------------------------------------------------------------------

// The embedded self-signed root and the CA certificate it issued (generated data).
extern const uint8_t EmbeddedRootCert[];
extern const uint32_t EmbeddedRootCertLength;
extern const uint8_t EmbeddedCaCert[];
extern const uint32_t EmbeddedCaCertLength;

// DER AlgorithmIdentifier of sha1WithRSAEncryption with NULL parameters.
inline constexpr uint32_t ExpectedSignatureAlgIdLength = 15;
extern const uint8_t ExpectedSignatureAlgId[ExpectedSignatureAlgIdLength];

// What the last certificate's key turns the record signature into: this prefix, then the
// SHA-1 digest of the signed record.
inline constexpr uint32_t RecordSignaturePrefixLength = 12;
extern const uint8_t RecordSignaturePrefix[RecordSignaturePrefixLength];

// The fixed filler octets of the challenge seed.
inline constexpr uint32_t ChallengeSeedFillerLength = 6;
inline constexpr uint8_t ChallengeSeedFiller[ChallengeSeedFillerLength] = {0x50, 0x65, 0x78,
                                                                           0x61, 0x4B, 0x53};

// Handshake version spoken with the provider and the answer buffer's size for it.
inline constexpr uint32_t HandshakeVersion2 = 0x20000;
inline constexpr uint32_t HandshakeResponseSizeV2 = 0x2000;
inline constexpr uint32_t HandshakeResponseSizeOther = 0x3800;

// Sizes of the answer's parts.
inline constexpr uint32_t ProviderChallengeLength = 16;
inline constexpr uint32_t SignedRecordLength = 48;
inline constexpr uint32_t RecordSignatureLength = 32;
inline constexpr uint32_t ResponseHeaderLength = 20;    // up to the certificate table
inline constexpr uint32_t ResponseMinimumLength = 29;   // shorter answers are malformed
inline constexpr uint32_t ResponseCertEntryLength = 8;  // offset and length of one certificate
inline constexpr uint32_t ResponseMinimumCerts = 4;
inline constexpr uint32_t SessionOffsetInRecord = 16;

// Offsets of the answer's header fields (all little-endian).
inline constexpr uint32_t ResponseRecordOffsetField = 0;
inline constexpr uint32_t ResponseRecordLengthField = 4;
inline constexpr uint32_t ResponseSignatureOffsetField = 8;
inline constexpr uint32_t ResponseCertCountField = 18;

// Handshake codes.
inline constexpr int HS_OK = 0;
inline constexpr int HS_FAILED = -1;        // a signature or the echo did not verify
inline constexpr int HS_BAD_ROOT_TBS = -2;  // an embedded tbsCertificate does not decode
inline constexpr int HS_MALFORMED = -4;     // malformed answer or missing argument
inline constexpr int HS_BAD_CERT = -8;      // a certificate does not split or decode
inline constexpr int HS_BAD_ROOT_HEADER = -10;
inline constexpr int HS_BAD_ROOT_ALG = -11;
inline constexpr int HS_OTHER_ALG = 1;  // a certificate signed with another algorithm

// ---------------------------------------------------------------------------------------------
// Module-wide state
// ---------------------------------------------------------------------------------------------

// The result of the embedded-certificate check; valid until Handshake_Reset.
struct HandshakeRootState {
  uint32_t rootsVerified;  // 1 once Handshake_CheckRoots succeeded
  const uint8_t* rootTbs;  // tbsCertificate inside EmbeddedRootCert
  const uint8_t* caTbs;    // tbsCertificate inside EmbeddedCaCert
  uint32_t rootTbsLength;
  uint32_t caTbsLength;
};
static_assert(sizeof(HandshakeRootState) == 32 && offsetof(HandshakeRootState, rootTbs) == 8 &&
              offsetof(HandshakeRootState, caTbs) == 16 &&
              offsetof(HandshakeRootState, rootTbsLength) == 24 &&
              offsetof(HandshakeRootState, caTbsLength) == 28);

// The 16 octets hashed into each challenge (little-endian fields); lives as long as the module.
struct ChallengeSeed {
  uint32_t seconds;  // seconds of the time of day
  uint32_t tenfold;  // the seconds times 10, modulo 2^32
  uint8_t filler[ChallengeSeedFillerLength];
  uint16_t counter;  // raised before each challenge, wrapping after 65535
};
static_assert(sizeof(ChallengeSeed) == 16 && offsetof(ChallengeSeed, tenfold) == 4 &&
              offsetof(ChallengeSeed, filler) == 8 && offsetof(ChallengeSeed, counter) == 14);

extern HandshakeRootState handshakeRoots;
extern ChallengeSeed challengeSeed;

// ---------------------------------------------------------------------------------------------
// The handshake steps of a start
// ---------------------------------------------------------------------------------------------

// Checks the embedded certificates once per start cycle (not again while they are verified);
// 0, -1, -2, -10 or -11.
int Handshake_CheckRoots();
// Handshake_CheckRoots on the given root and CA certificates in place of the embedded ones;
// 0, -1, -2, -10 or -11. A failure leaves the state cleared.
int Handshake_CheckRootCerts(const uint8_t* rootCert, uint32_t rootLength, const uint8_t* caCert,
                             uint32_t caLength);
// Returns the handshake version passed to the provider (0x20000).
uint32_t Handshake_Version();
// Returns the answer buffer's size for a handshake version: 8192 for 0x20000, else 14336.
uint32_t Handshake_ResponseSize(uint32_t version);
// Makes the next 16-octet challenge: takes the time into the seed, raises the seed's counter
// and digests the seed; 0, -4 or -1.
int Handshake_MakeChallenge(uint8_t* challenge);
// Writes octets 4 to 19 of SHA-1(data) to the 16-octet output (left zero on failure); 0 or -1.
int Handshake_ChallengeFromDigest(const uint8_t* data, uint32_t length, uint8_t* challenge);
// Writes the SHA-1 digest of data to the 20-octet output; 0 or the first failing step's toolkit
// code (520 for no output).
int Handshake_Sha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest);
// Verifies the provider's answer to the challenge and then keeps its session octets;
// 0, -1, -4, -8 or 1. The session is written only on success.
int Handshake_VerifyResponse(const uint8_t* answer, uint64_t answerLength, const uint8_t* challenge,
                             ProviderSession* session);
// Clears the embedded-certificate result when it is set; 0, or -1 when it was not set.
int Handshake_Reset();

// ---------------------------------------------------------------------------------------------
// Certificate parts
// ---------------------------------------------------------------------------------------------

// Takes a certificate apart within length; each wanted output pair may be NULL. 0 or -8.
int Cert_Split(const uint8_t* cert, uint32_t length, const uint8_t** tbs, uint32_t* tbsLength,
               const uint8_t** sigAlg, uint32_t* sigAlgLength, const uint8_t** signature,
               uint32_t* signatureLength);
// The header rule, then the tbsCertificate decoded along its template; 0 or -8.
int Cert_CheckTbs(const uint8_t* tbs, uint32_t length);
// The header rule alone: a SEQUENCE whose whole encoding fits within length; 0 or -8.
int Cert_CheckTbsHeader(const uint8_t* tbs, uint32_t length);
// The whole subjectPublicKeyInfo encoding inside a tbsCertificate; 0 or -8.
int Cert_GetSubjectPublicKeyInfo(const uint8_t* tbs, uint32_t length, const uint8_t** spki,
                                 uint32_t* spkiLength);
// Compares an AlgorithmIdentifier encoding, read within length, with ExpectedSignatureAlgId;
// 0 equal, 1 different, -1 unparsable.
int Cert_CheckSignatureAlgorithm(const uint8_t* sigAlg, uint32_t length, const void* unused);
// Verifies a SHA-1-with-RSA signature over data under the key of the issuer's tbsCertificate;
// 0, -1 (does not verify), -8 (no key) or the toolkit's code of the key setup.
int Cert_VerifySignature(const uint8_t* issuerTbs, uint32_t issuerTbsLength, const uint8_t* data,
                         uint32_t dataLength, const uint8_t* signature, uint32_t signatureLength);
// Copies the Item's pointer and length to the outputs that are given; returns the Item.
const Item* Item_Get(const uint8_t** data, uint32_t* length, const Item* item);
