// SIDs of the lookups: the domain SID of a context and a SID extended by a relative id.
#include <cstring>

#include "lsm/lsm_assert.h"
#include "lsm/lsm_authz.h"

namespace {

// Room for the objectSid value of a domain, in bytes.
constexpr uint32_t kDomainSidRoom = 28;

}  // namespace

int32_t vem_lsm_get_domain_sid(VemContext context, SID** sid) {
  LSM_ASSERT("lsm_authz", sid != nullptr);
  *sid = nullptr;
  uint8_t value[kDomainSidRoom] = {};
  AVA ava = {};
  ava.syntax = VEM_SYNTAX_OCTETS;
  ava.name = u"objectSid";
  ava.value = value;
  ava.valueLength = kDomainSidRoom;
  const int32_t rc = vem_zel_read_ava(context, &ava);
  if (rc != 0) return rc;
  if (ava.valueLength > kDomainSidRoom) return LSM_ERR_BAD_LENGTH;
  return RtlDecodeSid(value, ava.valueLength, sid);
}

SID* vem_lsm__sid_append_rid(const SID* sid, uint32_t relativeId) {
  if (sid == nullptr) return nullptr;
  const uint8_t count = sid->SubAuthorityCount;
  if (count >= SID_MAX_SUB_AUTHORITIES) return nullptr;
  const uint32_t length = RtlLengthSid(sid);
  auto* bytes = static_cast<uint8_t*>(vem_alloc(length + sizeof relativeId));
  if (bytes == nullptr) return nullptr;
  std::memcpy(bytes, sid, length);
  bytes[1] = static_cast<uint8_t>(count + 1);
  std::memcpy(bytes + SID_HEADER_SIZE + sizeof relativeId * count, &relativeId, sizeof relativeId);
  return reinterpret_cast<SID*>(bytes);
}
