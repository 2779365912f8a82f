// The Orbisk directory SDK as the login modules call it: directory contexts and their moves
// (vem_zel_), attribute reads (DDC), SIDs (Rtl), memory, UTF-16 strings (DS), tracing (DDSTrace)
// and the security helpers on GSSAPI and Kerberos (vem_sec_), with the records they share.
// The functions live in libvemsdk_orbk.so.2 and libvemzel_orbk.so.2 and are resolved when a
// module is loaded.
//
// Unless a comment says otherwise, a function returns 0 or an SDK code, which callers pass on:
// VEM_ERR_NO_SUCH_ENTRY (-601), VEM_ERR_NO_MORE_VALUES (-603), VEM_ERR_BUFFER_TOO_SMALL (-649).
//
// DN buffer: a caller's UTF-16 buffer with a u32 size in bytes that holds the room on entry and
// the DN's length in bytes, terminator not counted, on return. The login methods give 514 bytes
// (257 units). A DN that fills the room exactly is stored without its terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include <gssapi/gssapi.h>
#include <krb5.h>

// Marks a directory SDK function: visible from the library that provides it, undefined in a
// module.
#define VEM_SDK_API __attribute__((visibility("default")))

extern "C" {

// ---- SDK codes -----------------------------------------------------------------------------

inline constexpr int32_t VEM_ERR_NO_SUCH_ENTRY = -601;     // no object matches
inline constexpr int32_t VEM_ERR_NO_MORE_VALUES = -603;    // the attribute has no (more) values
inline constexpr int32_t VEM_ERR_BUFFER_TOO_SMALL = -649;  // the caller's buffer is too small

// ---- Directory contexts --------------------------------------------------------------------

// A directory context: an SDK handle positioned on one directory object.
typedef int32_t VemContext;

// The value of a context variable that holds no context.
inline constexpr VemContext VEM_NO_CONTEXT = -1;

// ---- Attribute-value record -------------------------------------------------------------------

// Syntax ids of an AVA.
inline constexpr uint32_t VEM_SYNTAX_STRING = 3;   // UTF-16 text (UTF-8 for vem_zel_resolve_ava_utf8)
inline constexpr uint32_t VEM_SYNTAX_INTEGER = 8;  // a u32 in host order, 4 bytes
inline constexpr uint32_t VEM_SYNTAX_OCTETS = 9;   // raw bytes

// One attribute value, 40 bytes: the record of searches and of attribute reads.
struct AVA {
  uint32_t reserved0;       // 0
  uint32_t syntax;          // VEM_SYNTAX_*
  uint32_t reserved8;       // 0
  uint32_t valueLength;     // value length in bytes (room on entry to vem_zel_read_ava)
  const char16_t* name;     // the attribute's UTF-16 name, NUL-terminated
  uint64_t reserved24;      // 0
  void* value;              // the value's bytes
};
static_assert(sizeof(AVA) == 40);
static_assert(offsetof(AVA, reserved0) == 0);
static_assert(offsetof(AVA, syntax) == 4);
static_assert(offsetof(AVA, reserved8) == 8);
static_assert(offsetof(AVA, valueLength) == 12);
static_assert(offsetof(AVA, name) == 16);
static_assert(offsetof(AVA, reserved24) == 24);
static_assert(offsetof(AVA, value) == 32);

// ---- Security identifier -----------------------------------------------------------------------

inline constexpr uint8_t SID_REVISION = 1;
inline constexpr uint8_t SID_MAX_SUB_AUTHORITIES = 15;
inline constexpr uint32_t SID_HEADER_SIZE = 8;  // bytes before the sub-authorities

// A security identifier: revision, sub-authority count, 6-byte identifier authority (big
// endian), then SubAuthorityCount u32 sub-authorities in host order. Its length is
// SID_HEADER_SIZE + 4 * SubAuthorityCount (RtlLengthSid); its encoding (the objectSid value)
// has the same layout with the sub-authorities little-endian.
struct SID {
  uint8_t Revision;
  uint8_t SubAuthorityCount;
  uint8_t IdentifierAuthority[6];
  uint32_t SubAuthority[];
};
static_assert(sizeof(SID) == 8);
static_assert(offsetof(SID, Revision) == 0);
static_assert(offsetof(SID, SubAuthorityCount) == 1);
static_assert(offsetof(SID, IdentifierAuthority) == 2);
static_assert(offsetof(SID, SubAuthority) == 8);

// ---- Attribute read request (DDCReadToBuffer) --------------------------------------------------

// Which attributes of the current object DDCReadToBuffer reads.
struct DDCReadRequest {
  uint32_t kind;                  // 1: read the attributes named in names
  uint32_t reserved4;
  const char16_t* const* names;   // null-terminated list of UTF-16 attribute names
  uint64_t reserved16;            // not set by callers
  uint32_t flags;                 // 0
  uint32_t reserved28;
};
static_assert(sizeof(DDCReadRequest) == 32);
static_assert(offsetof(DDCReadRequest, kind) == 0);
static_assert(offsetof(DDCReadRequest, names) == 8);
static_assert(offsetof(DDCReadRequest, reserved16) == 16);
static_assert(offsetof(DDCReadRequest, flags) == 24);

// ---- PAC logon information (vem_sec__decode_validation_info) -------------------------------------

// A counted UTF-16 string; Length and MaximumLength in bytes, Buffer holds MaximumLength bytes.
struct RPC_UNICODE_STRING {
  uint16_t Length;
  uint16_t MaximumLength;
  char16_t* Buffer;
};

// A 64-bit Windows time stamp.
struct VEM_FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

// A group of the logon domain and its attributes.
struct GROUP_MEMBERSHIP {
  uint32_t RelativeId;
  uint32_t Attributes;
};

// A SID from another domain and its attributes.
struct KERB_SID_AND_ATTRIBUTES {
  SID* Sid;
  uint32_t Attributes;
};

// The logon information of a PAC (buffer type 1), decoded. Every pointer is an SDK heap block
// released by free_KERB_VALIDATION_INFO; the record itself is released by the caller with free.
struct KERB_VALIDATION_INFO {
  VEM_FILETIME LogonTime;
  VEM_FILETIME LogoffTime;
  VEM_FILETIME KickOffTime;
  VEM_FILETIME PasswordLastSet;
  VEM_FILETIME PasswordCanChange;
  VEM_FILETIME PasswordMustChange;
  RPC_UNICODE_STRING EffectiveName;
  RPC_UNICODE_STRING FullName;
  RPC_UNICODE_STRING LogonScript;
  RPC_UNICODE_STRING ProfilePath;
  RPC_UNICODE_STRING HomeDirectory;
  RPC_UNICODE_STRING HomeDirectoryDrive;
  uint16_t LogonCount;
  uint16_t BadPasswordCount;
  uint32_t UserId;
  uint32_t PrimaryGroupId;
  uint32_t GroupCount;
  GROUP_MEMBERSHIP* GroupIds;
  uint32_t UserFlags;
  uint8_t UserSessionKey[16];
  RPC_UNICODE_STRING LogonServer;
  RPC_UNICODE_STRING LogonDomainName;
  SID* LogonDomainId;
  uint32_t Reserved1[2];
  uint32_t UserAccountControl;
  uint32_t SubAuthStatus;
  VEM_FILETIME LastSuccessfulILogon;
  VEM_FILETIME LastFailedILogon;
  uint32_t FailedILogonCount;
  uint32_t Reserved3;
  uint32_t SidCount;
  KERB_SID_AND_ATTRIBUTES* ExtraSids;
  SID* ResourceGroupDomainSid;
  uint32_t ResourceGroupCount;
  GROUP_MEMBERSHIP* ResourceGroupIds;
};

// ---- Contexts (libvemzel_orbk) -------------------------------------------------------------

// Opens a context for the process, positioned on the default naming context, into *context
// (preset to VEM_NO_CONTEXT by callers); returns 0 or a code.
VEM_SDK_API int32_t vem_zel_create_context(int64_t processId, VemContext* context);

// Opens a second context at the position of context into *duplicate; returns 0 or a code.
VEM_SDK_API int32_t vem_zel_duplicate_context(VemContext context, VemContext* duplicate);

// Releases *context and sets it to VEM_NO_CONTEXT; VEM_NO_CONTEXT is accepted; returns 0.
VEM_SDK_API int32_t vem_zel_free_context(VemContext* context);

// ---- Moves (libvemzel_orbk): on success the context is on the object found; on failure it
// stays where it was. -601 when there is no such object. ------------------------------------------

// Moves to the domain object of the default naming context.
VEM_SDK_API int32_t vem_zel_resolve_to_default_naming_context(VemContext context);

// Moves to the domain controller's own object.
VEM_SDK_API int32_t vem_zel_resolve_to_domain_controller_dn(VemContext context);

// Moves to the domain object of a domain named in UTF-8 by its NetBIOS or DNS name.
VEM_SDK_API int32_t vem_zel_resolve_domain_utf8(VemContext context, const char* domain);

// Moves to the object of a UTF-16 DN (a whole DN, or one relative to the current object or the
// default naming context); flags 0.
VEM_SDK_API int32_t vem_zel_resolve_name(VemContext context, const char16_t* dn, uint32_t flags);

// Moves to the object, anywhere in the forest, whose objectSid is sid.
VEM_SDK_API int32_t vem_zel_resolve_sid(VemContext context, const SID* sid);

// Moves to the object below the current one whose attribute has the AVA's value; the value of a
// string AVA is UTF-8 here, its length in bytes without terminator.
VEM_SDK_API int32_t vem_zel_resolve_ava_utf8(VemContext context, const AVA* ava);

// Moves to the object that has the AVA's value, searching by scope: 0 the current object, 1 the
// current object and everything below it, 2 the whole domain of the current object; flags are
// search options.
VEM_SDK_API int32_t vem_zel_resolve_ava_ex(VemContext context, uint32_t scope, uint32_t flags,
                                           const AVA* ava);

// Moves to the object that has both AVAs' values, searching by scope as vem_zel_resolve_ava_ex.
VEM_SDK_API int32_t vem_zel_resolve_ava2(VemContext context, uint32_t scope, const AVA* first,
                                         const AVA* second);

// Moves to the object, anywhere in the forest, that has the AVA's value; flags 0.
VEM_SDK_API int32_t vem_zel_forest_resolve_ava(VemContext context, uint32_t flags,
                                               const AVA* ava);

// ---- Reads (libvemzel_orbk) ---------------------------------------------------------------------

// Reads the first value of the AVA's attribute (named in ava->name, in ava->syntax) of the
// current object into ava->value, whose room ava->valueLength gives on entry; on return
// valueLength is the value's length. -603 when the object has no such value, -649 (with
// valueLength set to the length needed) when it does not fit.
VEM_SDK_API int32_t vem_zel_read_ava(VemContext context, AVA* ava);

// Writes the current object's DN into a DN buffer; flags 0. -649 when it does not fit.
VEM_SDK_API int32_t vem_zel_get_context_dn(VemContext context, char16_t* dn, uint32_t* dnSize,
                                           uint32_t flags);

// Writes the DN of the domain controller's own object into a DN buffer without moving the
// context; flags 0. -649 when it does not fit.
VEM_SDK_API int32_t vem_zel_get_domain_controller_dn(VemContext context, char16_t* dn,
                                                     uint32_t* dnSize, uint32_t flags);

// Returns a heap copy (release with free or vem_free_string) of a directory configuration
// value, or null when the key has none.
VEM_SDK_API char* vem_zel_read_config_key_copy(const char* key);

// Returns a heap copy (release with free or vem_free_string) of the server's DNS host name, or
// null when it has none.
VEM_SDK_API char* vem_zel_get_dns_host_name_copy();

// Converts NUL-terminated UTF-8 into a UTF-16 buffer of outBytes bytes, terminator included;
// returns 0, -649 when it does not fit (nothing truncated) or a code for malformed UTF-8.
VEM_SDK_API int32_t vem_zel_utf8s_to_unicodeStr(char16_t* out, const char* utf8,
                                                uint32_t outBytes);

// ---- Attribute reads into a buffer (libvemsdk_orbk) ------------------------------------------------

// Reads every value of the requested attributes of the current object into buffer (the first
// of bufferSize and bufferLimit bytes): one AVA per value at the start, with names and values
// (UTF-16 strings, u32 integers, raw octets) placed after them; *count gets the number of AVAs.
// -603 when the object has none of the attributes; -649 when they do not fit, which leaves a
// read iteration open that DDCCloseContextIteration ends before the next read. mode 1.
VEM_SDK_API int32_t DDCReadToBuffer(VemContext context, const DDCReadRequest* request,
                                    uint32_t mode, uint64_t bufferSize, uint64_t bufferLimit,
                                    void* buffer, uint32_t* count);

// Ends the read iteration of a context; returns 0.
VEM_SDK_API int32_t DDCCloseContextIteration(VemContext context);

// ---- SIDs (libvemsdk_orbk) -------------------------------------------------------------------

// Decodes length bytes of an encoded SID into a new SID (release with RtlFreeSid) in *sid;
// returns 0 or a code for a malformed encoding.
VEM_SDK_API int32_t RtlDecodeSid(const void* bytes, uint32_t length, SID** sid);

// Encodes a SID into a new block (release with vem_free) in *bytes with its length in *length;
// returns 0 or a code.
VEM_SDK_API int32_t RtlEncodeSid(const SID* sid, uint8_t** bytes, uint32_t* length);

// Returns the length of a SID in bytes.
VEM_SDK_API uint32_t RtlLengthSid(const SID* sid);

// Releases a SID made by RtlDecodeSid or any vem_alloc block; null is accepted.
VEM_SDK_API void RtlFreeSid(SID* sid);

// ---- Memory (libvemsdk_orbk) -------------------------------------------------------------------

// Returns a block of size bytes, or null.
VEM_SDK_API void* vem_alloc(uint64_t size);

// Returns a zero-filled block of count * size bytes, or null (also on overflow).
VEM_SDK_API void* vem_calloc(uint64_t count, uint64_t size);

// Resizes a block (null: a new one); returns the block, or null with the old one kept.
VEM_SDK_API void* vem_realloc(void* block, uint64_t size);

// Releases a block; null is accepted.
VEM_SDK_API void vem_free(void* block);

// Releases the string in *text and clears the pointer; null is accepted.
VEM_SDK_API void vem_free_string(char** text);

// Clears length bytes.
VEM_SDK_API void RtlZeroMemory(void* block, uint64_t length);

// Clears length bytes with a clear the compiler never removes.
VEM_SDK_API void RtlSecureZeroMemory(void* block, uint64_t length);

// ---- UTF-16 strings (libvemsdk_orbk) ------------------------------------------------------------

// Compares two NUL-terminated UTF-16 strings; returns 0 when equal, else <0 or >0.
VEM_SDK_API int32_t DSunicmp(const char16_t* a, const char16_t* b);

// Compares two NUL-terminated UTF-16 strings ignoring letter case; returns 0 when equal.
VEM_SDK_API int32_t DSuniicmp(const char16_t* a, const char16_t* b);

// Returns the number of UTF-16 units before the terminator.
VEM_SDK_API uint32_t DSunilen(const char16_t* text);

// Converts units UTF-16 units (up to an earlier NUL) into a new UTF-8 string (release with
// vem_free_string) in *utf8; returns 0 or a code for malformed UTF-16.
VEM_SDK_API int32_t vem_ucs2_to_utf8(uint32_t units, const char16_t* text, char** utf8);

// ---- Trace (libvemsdk_orbk) --------------------------------------------------------------------

// Writes one printf-formatted trace line of the given trace area (235: key wrapping).
VEM_SDK_API void DDSTrace(uint32_t area, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- Security helpers on GSSAPI and Kerberos (libvemsdk_orbk) -----------------------------------

// Returns an acceptor credential for the service name ("ldap@host") and the null-terminated
// list of further principals (may be null), or GSS_C_NO_CREDENTIAL.
VEM_SDK_API gss_cred_id_t vem_sec_get_gss_acceptor_cred(const char* serviceName,
                                                        krb5_principal* aliases);

// Copies the PAC of an accepted security context into *pac (value from the process heap,
// released with free when length is not 0); returns GSS_S_COMPLETE or a GSS major status with
// *minor set.
VEM_SDK_API OM_uint32 vem_sec_extract_pac_from_sec_context(OM_uint32* minor, gss_ctx_id_t context,
                                                           gss_buffer_desc* pac);

// Checks the PAC's server signature with the service key in the keytab; *valid gets non-zero
// when it holds; returns 0 or a Kerberos code.
VEM_SDK_API krb5_error_code vem_sec_verify_pac_signatures_keytab(krb5_context kcontext,
                                                                 krb5_keytab keytab,
                                                                 const void* pac, uint32_t length,
                                                                 int32_t* valid);

// Finds the PAC buffer of the given type; *buffer points into the PAC, *bufferLength is its
// length; returns 0, -601 when the PAC has no buffer of that type, or a code for a malformed PAC.
VEM_SDK_API int32_t vem_sec_locate_pac_info_buffer(const void* pac, uint32_t length,
                                                   uint32_t type, const uint8_t** buffer,
                                                   uint32_t* bufferLength);

// Decodes a logon-information buffer into a new record (released with
// free_KERB_VALIDATION_INFO, then free) in *info; returns 0 or a code.
VEM_SDK_API int32_t vem_sec__decode_validation_info(uint32_t length, const uint8_t* buffer,
                                                    KERB_VALIDATION_INFO** info);

// Releases every block a decoded record points to (not the record itself); null is accepted.
VEM_SDK_API void free_KERB_VALIDATION_INFO(KERB_VALIDATION_INFO* info);

}  // extern "C"
