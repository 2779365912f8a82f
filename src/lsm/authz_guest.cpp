// The domain's Guest account: the domain SID with the relative id 501 appended.
#include "lsm/lsm_authz.h"

namespace {

// Releases what a Guest lookup holds: both SIDs and the encoding (when it has bytes).
struct GuestLookup {
  SID* domainSid = nullptr;
  SID* guestSid = nullptr;
  uint8_t* encoding = nullptr;
  uint32_t encodingLength = 0;

  // Frees the SIDs with RtlFreeSid and the encoding with vem_free.
  ~GuestLookup() {
    if (domainSid != nullptr) RtlFreeSid(domainSid);
    if (guestSid != nullptr) RtlFreeSid(guestSid);
    if (encoding != nullptr && encodingLength != 0) vem_free(encoding);
  }
};

// Moves the context to the Guest account and reads its DN; returns 0 or the failing code.
int32_t findGuest(VemContext context, GuestLookup& lookup, char16_t* dn, uint32_t* dnSize) {
  int32_t rc = vem_zel_resolve_to_default_naming_context(context);
  if (rc != 0) return rc;
  rc = vem_lsm_get_domain_sid(context, &lookup.domainSid);
  if (rc != 0) return rc;
  lookup.guestSid = vem_lsm__sid_append_rid(lookup.domainSid, LSM_GUEST_RID);
  if (lookup.guestSid == nullptr) return LSM_ERR_NO_SID_COPY;
  rc = RtlEncodeSid(lookup.guestSid, &lookup.encoding, &lookup.encodingLength);
  if (rc != 0) return rc;
  AVA ava = {};
  ava.syntax = VEM_SYNTAX_OCTETS;
  ava.name = u"objectSid";
  ava.value = lookup.encoding;
  ava.valueLength = lookup.encodingLength;
  rc = vem_zel_resolve_ava_ex(context, 2, 0, &ava);
  if (rc != 0) return rc;
  return vem_lsm__read_context_dn(context, dn, dnSize);
}

}  // namespace

int32_t vem_lsm__resolve_guest(VemContext context, char16_t* dn, uint32_t* dnSize) {
  GuestLookup lookup;
  const int32_t rc = findGuest(context, lookup, dn, dnSize);
  if (rc != 0) *dnSize = 0;
  return rc;
}
