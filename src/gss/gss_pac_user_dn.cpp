// The PAC path of the user mapping: the PAC of the accepted context, its user SID, and the
// user's DN (or the domain's Guest account when no object has the SID).
#include <cstdlib>

#include "gss/gss_login.h"
#include "lsm/lsm_authz.h"

// Extracts, verifies and decodes the PAC and resolves its user; returns 0 with the decoded
// record (length 8) and the DN, -1665 without a usable PAC, or a code.
int32_t gssPacToUserDn(VemContext directory, gss_ctx_id_t gssContext, uint64_t* pacLength,
                       void** pac, char16_t* dn, uint32_t* dnSize) {
  *pacLength = 0;
  *pac = nullptr;
  OM_uint32 minor = 0;
  gss_buffer_desc data = GSS_C_EMPTY_BUFFER;
  const OM_uint32 major = vem_sec_extract_pac_from_sec_context(&minor, gssContext, &data);

  int32_t rc = KOVO_ERR_NO_ATTRIBUTE;
  if (major == GSS_S_COMPLETE) {
    KERB_VALIDATION_INFO* info = nullptr;
    rc = gssVerifyPac(&data, &info);
    if (rc == 0) {
      const uint32_t room = *dnSize;
      rc = gssPacSidToDn(directory, info, dn, dnSize);
      if (rc == VEM_ERR_NO_SUCH_ENTRY) {
        *dnSize = room;
        rc = vem_lsm__resolve_guest(directory, dn, dnSize);
      }
      if (rc == 0) {
        *pac = info;
        *pacLength = sizeof info;
      } else {
        gssFreePac(sizeof info, &info);
      }
    }
  }
  std::free(data.value);  // an empty PAC still comes in a block of its own
  return rc;
}

// Checks the logon domain's name and SID, builds the user SID and reads the DN of its object;
// returns 0, -601, -1643, -1637, -1635 or a directory code.
int32_t gssPacSidToDn(VemContext directory, KERB_VALIDATION_INFO* info, char16_t* dn,
                      uint32_t* dnSize) {
  RPC_UNICODE_STRING& domainName = info->LogonDomainName;
  const SID* domainSid = info->LogonDomainId;
  if (domainName.Buffer == nullptr || domainSid == nullptr) return KOVO_ERR_BAD_ARGUMENT;
  // The terminator must fit within the name's own buffer, on a whole UTF-16 unit.
  if (domainName.Length % sizeof(char16_t) != 0 ||
      static_cast<uint32_t>(domainName.Length) + sizeof(char16_t) > domainName.MaximumLength) {
    return KOVO_ERR_BAD_LENGTH;
  }
  domainName.Buffer[domainName.Length / sizeof(char16_t)] = 0;
  if (domainSid->SubAuthorityCount >= SID_MAX_SUB_AUTHORITIES) return KOVO_ERR_BAD_LENGTH;

  SID* userSid = vem_lsm__sid_append_rid(domainSid, info->UserId);
  if (userSid == nullptr) return KOVO_ERR_NO_MEMORY;
  VemContext search = VEM_NO_CONTEXT;
  int32_t rc = vem_zel_duplicate_context(directory, &search);
  if (rc == 0) rc = vem_zel_resolve_sid(search, userSid);
  if (rc == 0) rc = vem_lsm__read_context_dn(search, dn, dnSize);
  vem_zel_free_context(&search);
  RtlFreeSid(userSid);
  return rc;
}
