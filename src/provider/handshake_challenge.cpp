// What a start sends the provider: the handshake version the client speaks, the answer
// buffer's size for it, and the challenge: 16 octets of the SHA-1 digest of a seed made of the
// time of day, six filler octets and a counter that changes with every challenge.
#include <cstring>

#include "osa/osa_runtime.h"
#include "provider/handshake.h"
#include "toolkit/toolkit.h"

ChallengeSeed challengeSeed = {
    0,
    0,
    {ChallengeSeedFiller[0], ChallengeSeedFiller[1], ChallengeSeedFiller[2], ChallengeSeedFiller[3],
     ChallengeSeedFiller[4], ChallengeSeedFiller[5]},
    0};

namespace {
inline constexpr uint32_t ChallengeDigestOffset = 4;
}  // namespace

uint32_t Handshake_Version() { return HandshakeVersion2; }

uint32_t Handshake_ResponseSize(uint32_t version) {
  return version == HandshakeVersion2 ? HandshakeResponseSizeV2 : HandshakeResponseSizeOther;
}

int Handshake_ChallengeFromDigest(const uint8_t* data, uint32_t length, uint8_t* challenge) {
  std::memset(challenge, 0, ProviderChallengeLength);
  uint8_t digest[SHA1_DIGEST_LENGTH] = {};
  if (Handshake_Sha1Digest(data, length, digest) != TK_OK) return HS_FAILED;
  std::memcpy(challenge, digest + ChallengeDigestOffset, ProviderChallengeLength);
  return HS_OK;
}

int Handshake_MakeChallenge(uint8_t* challenge) {
  if (challenge == nullptr) return HS_MALFORMED;
  OSA_GetTimeStamp(&challengeSeed.seconds, &challengeSeed.tenfold);
  challengeSeed.counter = static_cast<uint16_t>(challengeSeed.counter + 1u);
  uint8_t seed[sizeof(ChallengeSeed)];
  std::memcpy(seed, &challengeSeed, sizeof(seed));
  return Handshake_ChallengeFromDigest(seed, sizeof(seed), challenge);
}
