// lsm_authz: the directory identity lookups. They turn what a login method learned about a
// client (a Kerberos principal or account name, a SASL authorization id, a peer's uid and gid)
// into the DN of a directory object, find the domain's Guest account and name the keytab of
// the GSSAPI modules. They keep no state; each call works on the directory context passed in.
//
// DN output: a caller's UTF-16 buffer and a u32 size in bytes that holds the room on entry and
// the DN's length in bytes, terminator not counted, on return (callers give LSM_DN_ROOM). A DN
// is only ever stored whole and terminated.
//
// Results: 0, -601 when no object matches, -1659 for a refused authorization id, -1637 for a
// name or DN that does not fit its buffer, -150 when memory runs out, or the SDK's own code.
#pragma once

#include <cstdint>

#include "platform/vemsdk.h"

// Room of every DN buffer the login methods pass to the lookups, in bytes (257 UTF-16 units).
inline constexpr uint32_t LSM_DN_ROOM = 514;
// Relative id of a domain's Guest account.
inline constexpr uint32_t LSM_GUEST_RID = 501;

// Lookup codes of their own.
inline constexpr int32_t LSM_ERR_NO_MEMORY = -150;    // a heap copy could not be made
inline constexpr int32_t LSM_ERR_NO_SID_COPY = -1;    // the Guest SID could not be allocated
inline constexpr int32_t LSM_ERR_BAD_LENGTH = -1637;  // a text or DN does not fit its buffer
inline constexpr int32_t LSM_ERR_AUTHZ_REFUSED = -1659;

// ---- Lookups the login methods call ------------------------------------------------------------

// Resolves a SASL authorization id: "u:NAME" as a user name, every other form refused;
// returns 0 with the DN, -601, -1659 or an SDK code. The id is not changed.
int32_t vem_lsm__resolve_authzid(uint32_t kovoID, VemContext context, const char* authzid,
                                 char16_t* dn, uint32_t* dnSize);

// Refuses an authorization id that is not of the "u:" form (a "dn:" DN or a bare id) without
// touching the directory; returns -1659.
int32_t vem_lsm__resolve_dn_authzid(uint32_t kovoID, VemContext context, const char* authzid,
                                    char16_t* dn, uint32_t* dnSize);

// Resolves a principal or account name (plain, name@domain, DOMAIN\name) to a DN on a duplicate of
// the context (the caller's context keeps its position), by sAMAccountName, then for names with '@'
// by servicePrincipalName and altSecurityIdentities; returns 0 with the DN, -601 when nothing
// matched, or a code.
int32_t vem_lsm__resolve_user_name(uint32_t kovoID, VemContext context, const char* name,
                                   char16_t* dn, uint32_t* dnSize);

// Resolves the one object whose uidNumber is uid and whose gidNumber is gid, on a duplicate of
// the context; returns 0 with the DN, -601 or an SDK code.
int32_t vem_lsm__resolve_uid_gid(uint32_t kovoID, VemContext context, uint32_t uid, uint32_t gid,
                                 char16_t* dn, uint32_t* dnSize);

// Moves the context to the domain's Guest account (domain SID + RID 501) and reads its DN;
// returns 0 with the DN, or a code with *dnSize set to 0.
int32_t vem_lsm__resolve_guest(VemContext context, char16_t* dn, uint32_t* dnSize);

// Returns the keytab name from the directory configuration key "q7r.kovo.gssapi.keytab", or a
// heap copy of "SAM:" when the key gives nothing; null only when memory runs out. The caller
// releases it with free or vem_free_string.
char* vem_lsm__keytab_name();

// Reads the SID in the objectSid value of the context's current object (a 28-byte buffer) into *sid
// (null on failure); returns 0, -1637 when the value reported is longer than the buffer, or the
// SDK's code. The caller releases the SID with RtlFreeSid.
int32_t vem_lsm_get_domain_sid(VemContext context, SID** sid);

// ---- Building blocks ----------------------------------------------------------------------------

// Searches an object whose attribute (syntax string) equals the account part of a name, in the
// name's domain or the default naming context; moves the context; returns 0, -601, -150 or the
// SDK's code. The name is read only: the split is made on a copy.
int32_t vem_lsm__resolve_account(VemContext context, const char* name,
                                 const char16_t* attribute);

// Searches the account part of a name as a sAMAccountName; returns as vem_lsm__resolve_account.
int32_t vem_lsm__resolve_by_sam_account_name(VemContext context, const char* name);

// Searches the account part of a name as a servicePrincipalName; as vem_lsm__resolve_account.
int32_t vem_lsm__resolve_by_spn(VemContext context, const char* name);

// Formats "<prefix>:<name>", converts it to UTF-16 and searches it forest-wide as an
// altSecurityIdentities value; returns 0, -601, -150 when the text cannot be made, -1637 when the
// text exceeds 256 UTF-16 units (the 257-unit buffer with its terminator), or an SDK code.
int32_t vem_lsm__resolve_by_alt_security_identity(VemContext context, const char* prefix,
                                                  const char* name);

// Returns a new SID (vem_alloc of RtlLengthSid(sid) + 4 bytes) that is sid with relativeId appended
// as one more sub-authority, or null when it cannot be allocated or sid already has the most
// sub-authorities a SID may have.
SID* vem_lsm__sid_append_rid(const SID* sid, uint32_t relativeId);

// Reads the DN of the context's object (vem_zel_get_context_dn) into a DN buffer and makes sure it
// is terminated; returns 0, -1637 when the DN leaves no room for its terminator (*dnSize then 0),
// or the SDK's code.
int32_t vem_lsm__read_context_dn(VemContext context, char16_t* dn, uint32_t* dnSize);

// Checks a DN that the SDK stored in a buffer of the given room and terminates it; returns 0, or
// -1637 (with *dnSize set to 0) when its length is odd or leaves no room for the terminator.
int32_t vem_lsm__terminate_dn(char16_t* dn, uint32_t room, uint32_t* dnSize);

// ---- Login-method objects of the security container ---------------------------------------------

// Moves the context to the security container "CN=Security"; returns 0, -601 or a code.
int32_t vem_lsm__resolve_security_container(VemContext context);

// Moves the context to the object of the security container whose "TEV:Method Identifier" names
// methodId (the value {4, methodId little-endian}); returns 0, -601 or a code.
int32_t vem_lsm__find_method_object(VemContext context, uint32_t methodId);

// Reads the "TEV:Method Identifier" of the context's current object into *methodId (0xFFFFFFFF when
// it is not of the counted form, a value that starts with the count byte 4); returns the read's
// code.
int32_t vem_lsm__read_method_id(VemContext context, uint32_t* methodId);
