// From an authenticated GSSAPI client to a host login: the negotiated mechanism, the
// directory user (through the Kerberos PAC or the principal name), the authorization id's
// check, and the session attributes and login method list handed to the host.
#pragma once

#include <gssapi/gssapi.h>

#include <cstdint>

#include "gss/gsslsm_ctx.h"

// Host codes of the user mapping.
inline constexpr int32_t GSS_ERR_NO_KRB5_CONTEXT = -1631;  // no Kerberos context
inline constexpr int32_t GSS_ERR_NO_KEYTAB = -1638;        // the keytab cannot be resolved
inline constexpr int32_t GSS_ERR_NO_LOGON_INFO = -1640;    // logon information undecodable

// Room of the login sequence kept as attribute 11.
inline constexpr uint32_t GSS_LOGIN_SEQUENCE_ROOM = KOVO_LOGIN_SEQUENCE_SIZE;

// One row of the mechanism table: a method id and the DER content bytes of its OID.
struct GssMechanismRow {
  uint32_t methodId;
  gss_OID_desc oid;
};

// The mechanisms a GSSAPI bind may negotiate, searched in order.
extern const GssMechanismRow gssMechanismTable[2];

// Maps the authenticated client to a directory user and prepares the host's login; returns 0
// with the 24-byte LoginMethodList (MAF_Malloc) in *out and its length, adding 0x80 to the
// status word when the client has no directory object; or a code. *out must be null on entry.
int32_t gssCanDo(GssLsmContext* context, uint32_t* outLength, void** out, uint32_t* status);

// Returns the method id of the first table row whose OID equals oid, or -1.
int32_t gssMechToMethod(gss_const_OID oid);

// The PAC path: the DN of the PAC's user (or the domain's Guest when no object has the SID)
// and the decoded PAC (length 8 and the record's address); returns 0, -1665 when the context
// carries no usable PAC, or a code.
int32_t gssPacToUserDn(VemContext directory, gss_ctx_id_t gssContext, uint64_t* pacLength,
                       void** pac, char16_t* dn, uint32_t* dnSize);

// Checks the PAC's signatures with the keytab's service key and decodes its logon
// information; returns 0 with the record in *info, -1665 when the PAC has no logon
// information, or a code.
int32_t gssVerifyPac(const gss_buffer_desc* pacData, KERB_VALIDATION_INFO** info);

// Resolves the user SID of the logon information (domain SID + user RID) to a DN; returns 0,
// -601 when no object has the SID, or a code.
int32_t gssPacSidToDn(VemContext directory, KERB_VALIDATION_INFO* info, char16_t* dn,
                      uint32_t* dnSize);

// The principal-name path: the DN of the object the client's display name names; returns 0,
// -601 when none matches, or a code.
int32_t gssDisplayNameToDn(GssLsmContext* context, VemContext directory, char16_t* dn,
                           uint32_t* dnSize);
