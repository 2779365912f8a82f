// vem_sec__decode_validation_info and free_KERB_VALIDATION_INFO: the logon information of a
// PAC (buffer type 1), an NDR type serialisation (version 1, little endian) of one unique
// pointer to KERB_VALIDATION_INFO.
//
// The fixed part of the record is decoded whole. Of the data its pointers refer to, which
// follows the fixed part in the order of the pointers, the decoder reads everything up to and
// including the logon domain's SID: the six account strings, the group memberships, the logon
// server and the logon domain's name. The extra SIDs and resource groups that come after it are
// not decoded: their pointers stay null and their counts 0.
#include <cstdlib>
#include <cstring>

#include "platform/vemsdk.h"
#include "sec/ndr_cursor.h"
#include "sec/sec_codes.h"

namespace {

constexpr uint8_t kNdrVersion = 1;
constexpr uint8_t kNdrLittleEndian = 0x10;
constexpr uint16_t kNdrCommonHeaderLength = 8;

// Reads a FILETIME (two u32, low first).
bool readFiletime(NdrCursor* c, VEM_FILETIME* out) {
  return Ndr_U32(c, &out->dwLowDateTime) && Ndr_U32(c, &out->dwHighDateTime);
}

// Reads the fixed part of an RPC_UNICODE_STRING: lengths and the pointer's referent id.
bool readStringHeader(NdrCursor* c, RPC_UNICODE_STRING* out, uint32_t* referent) {
  return Ndr_U16(c, &out->Length) && Ndr_U16(c, &out->MaximumLength) && Ndr_U32(c, referent);
}

// Reads the characters of a string whose pointer was not null: a conformant varying array
// (maximum count, offset 0, actual count, then the UTF-16 units). The counts must be the
// lengths of the fixed part in units; the buffer holds MaximumLength bytes, zero after the text.
int32_t readStringBody(NdrCursor* c, RPC_UNICODE_STRING* s) {
  uint32_t maxCount = 0, offset = 0, actual = 0;
  if (!Ndr_U32(c, &maxCount) || !Ndr_U32(c, &offset) || !Ndr_U32(c, &actual)) {
    return VEM_SEC_ERR_MALFORMED;
  }
  if (offset != 0 || actual > maxCount || s->Length / 2u != actual ||
      s->MaximumLength / 2u != maxCount) {
    return VEM_SEC_ERR_MALFORMED;
  }
  if (2ull * actual > Ndr_Left(c)) return VEM_SEC_ERR_MALFORMED;
  // Room for every unit MaximumLength reaches (an odd length counts its last half unit).
  uint64_t units = (s->MaximumLength + 1u) / 2u;
  auto* buffer = static_cast<char16_t*>(calloc(units > 0 ? units : 1, sizeof(char16_t)));
  if (buffer == nullptr) return VEM_SEC_ERR_NO_MEMORY;
  for (uint32_t i = 0; i < actual; ++i) {
    uint16_t unit = 0;
    if (!Ndr_U16(c, &unit)) {
      free(buffer);
      return VEM_SEC_ERR_MALFORMED;
    }
    buffer[i] = static_cast<char16_t>(unit);
  }
  s->Buffer = buffer;
  return 0;
}

// Reads a conformant array of GROUP_MEMBERSHIP whose count the fixed part gave.
int32_t readGroups(NdrCursor* c, uint32_t count, GROUP_MEMBERSHIP** out) {
  uint32_t maxCount = 0;
  if (!Ndr_U32(c, &maxCount) || maxCount != count) return VEM_SEC_ERR_MALFORMED;
  if (8ull * count > Ndr_Left(c)) return VEM_SEC_ERR_MALFORMED;
  auto* groups = static_cast<GROUP_MEMBERSHIP*>(calloc(count > 0 ? count : 1, sizeof(GROUP_MEMBERSHIP)));
  if (groups == nullptr) return VEM_SEC_ERR_NO_MEMORY;
  for (uint32_t i = 0; i < count; ++i) {
    if (!Ndr_U32(c, &groups[i].RelativeId) || !Ndr_U32(c, &groups[i].Attributes)) {
      free(groups);
      return VEM_SEC_ERR_MALFORMED;
    }
  }
  *out = groups;
  return 0;
}

// Reads an RPC_SID: the conformance (sub-authority count), revision, count, the 6-byte
// authority and the sub-authorities; the count must agree and be at most 15.
int32_t readSid(NdrCursor* c, SID** out) {
  uint32_t maxCount = 0;
  uint8_t revision = 0, subCount = 0;
  uint8_t authority[6];
  if (!Ndr_U32(c, &maxCount) || !Ndr_U8(c, &revision) || !Ndr_U8(c, &subCount) ||
      !Ndr_Bytes(c, authority, sizeof authority)) {
    return VEM_SEC_ERR_MALFORMED;
  }
  if (revision != SID_REVISION || subCount != maxCount || subCount > SID_MAX_SUB_AUTHORITIES) {
    return VEM_SEC_ERR_MALFORMED;
  }
  auto* sid = static_cast<SID*>(calloc(1, SID_HEADER_SIZE + 4u * subCount));
  if (sid == nullptr) return VEM_SEC_ERR_NO_MEMORY;
  sid->Revision = revision;
  sid->SubAuthorityCount = subCount;
  memcpy(sid->IdentifierAuthority, authority, sizeof authority);
  for (uint8_t i = 0; i < subCount; ++i) {
    if (!Ndr_U32(c, &sid->SubAuthority[i])) {
      free(sid);
      return VEM_SEC_ERR_MALFORMED;
    }
  }
  *out = sid;
  return 0;
}

// Referent ids of the pointers in the fixed part whose data the decoder reads.
struct Referents {
  uint32_t strings[6];  // EffectiveName .. HomeDirectoryDrive
  uint32_t groupIds;
  uint32_t logonServer;
  uint32_t logonDomainName;
  uint32_t logonDomainId;
};

// Reads the fixed part of the record and the referent ids of its pointers.
bool readFixedPart(NdrCursor* c, KERB_VALIDATION_INFO* v, Referents* r) {
  uint32_t unused = 0;
  RPC_UNICODE_STRING* strings[6] = {&v->EffectiveName, &v->FullName,      &v->LogonScript,
                                    &v->ProfilePath,   &v->HomeDirectory, &v->HomeDirectoryDrive};
  bool ok = readFiletime(c, &v->LogonTime) && readFiletime(c, &v->LogoffTime) &&
            readFiletime(c, &v->KickOffTime) && readFiletime(c, &v->PasswordLastSet) &&
            readFiletime(c, &v->PasswordCanChange) && readFiletime(c, &v->PasswordMustChange);
  for (int i = 0; ok && i < 6; ++i) ok = readStringHeader(c, strings[i], &r->strings[i]);
  ok = ok && Ndr_U16(c, &v->LogonCount) && Ndr_U16(c, &v->BadPasswordCount) &&
       Ndr_U32(c, &v->UserId) && Ndr_U32(c, &v->PrimaryGroupId) && Ndr_U32(c, &v->GroupCount) &&
       Ndr_U32(c, &r->groupIds) && Ndr_U32(c, &v->UserFlags) &&
       Ndr_Bytes(c, v->UserSessionKey, sizeof v->UserSessionKey) &&
       readStringHeader(c, &v->LogonServer, &r->logonServer) &&
       readStringHeader(c, &v->LogonDomainName, &r->logonDomainName) &&
       Ndr_U32(c, &r->logonDomainId) && Ndr_U32(c, &v->Reserved1[0]) &&
       Ndr_U32(c, &v->Reserved1[1]) && Ndr_U32(c, &v->UserAccountControl) &&
       Ndr_U32(c, &v->SubAuthStatus) && readFiletime(c, &v->LastSuccessfulILogon) &&
       readFiletime(c, &v->LastFailedILogon) && Ndr_U32(c, &v->FailedILogonCount) &&
       Ndr_U32(c, &v->Reserved3) && Ndr_U32(c, &unused) /* SidCount */ &&
       Ndr_U32(c, &unused) /* ExtraSids */ && Ndr_U32(c, &unused) /* ResourceGroupDomainSid */ &&
       Ndr_U32(c, &unused) /* ResourceGroupCount */ && Ndr_U32(c, &unused) /* ResourceGroupIds */;
  return ok;
}

// Reads the data of the pointers named in r, in the order of the pointers.
int32_t readDeferred(NdrCursor* c, KERB_VALIDATION_INFO* v, const Referents* r) {
  RPC_UNICODE_STRING* strings[6] = {&v->EffectiveName, &v->FullName,      &v->LogonScript,
                                    &v->ProfilePath,   &v->HomeDirectory, &v->HomeDirectoryDrive};
  int32_t rc = 0;
  for (int i = 0; rc == 0 && i < 6; ++i) {
    if (r->strings[i] != 0) rc = readStringBody(c, strings[i]);
  }
  if (rc == 0 && r->groupIds != 0) rc = readGroups(c, v->GroupCount, &v->GroupIds);
  if (rc == 0 && r->groupIds == 0 && v->GroupCount != 0) rc = VEM_SEC_ERR_MALFORMED;
  if (rc == 0 && r->logonServer != 0) rc = readStringBody(c, &v->LogonServer);
  if (rc == 0 && r->logonDomainName != 0) rc = readStringBody(c, &v->LogonDomainName);
  if (rc == 0 && r->logonDomainId != 0) rc = readSid(c, &v->LogonDomainId);
  return rc;
}

}  // namespace

// Decodes a logon-information buffer into a new record in *info (released with
// free_KERB_VALIDATION_INFO, then free); returns 0, VEM_SEC_ERR_MALFORMED for bytes that are
// not a well-formed record, or VEM_SEC_ERR_NO_MEMORY.
extern "C" VEM_SDK_API int32_t vem_sec__decode_validation_info(uint32_t length,
                                                               const uint8_t* buffer,
                                                               KERB_VALIDATION_INFO** info) {
  if (info == nullptr) return VEM_SEC_ERR_MALFORMED;
  *info = nullptr;
  if (buffer == nullptr) return VEM_SEC_ERR_MALFORMED;
  NdrCursor header = Ndr_Make(buffer, length);
  uint8_t version = 0, endianness = 0;
  uint16_t headerLength = 0;
  uint32_t filler = 0, objectLength = 0;
  if (!Ndr_U8(&header, &version) || !Ndr_U8(&header, &endianness) ||
      !Ndr_U16(&header, &headerLength) || !Ndr_U32(&header, &filler) ||
      !Ndr_U32(&header, &objectLength) || !Ndr_U32(&header, &filler)) {
    return VEM_SEC_ERR_MALFORMED;
  }
  if (version != kNdrVersion || endianness != kNdrLittleEndian ||
      headerLength != kNdrCommonHeaderLength || objectLength > Ndr_Left(&header)) {
    return VEM_SEC_ERR_MALFORMED;
  }
  // The object's own stream: alignment counts from its first byte.
  NdrCursor c = Ndr_Make(header.bytes.data, objectLength);
  uint32_t top = 0;
  if (!Ndr_U32(&c, &top) || top == 0) return VEM_SEC_ERR_MALFORMED;

  auto* v = static_cast<KERB_VALIDATION_INFO*>(calloc(1, sizeof(KERB_VALIDATION_INFO)));
  if (v == nullptr) return VEM_SEC_ERR_NO_MEMORY;
  Referents r{};
  int32_t rc = readFixedPart(&c, v, &r) ? 0 : VEM_SEC_ERR_MALFORMED;
  if (rc == 0) rc = readDeferred(&c, v, &r);
  if (rc != 0) {
    free_KERB_VALIDATION_INFO(v);
    free(v);
    return rc;
  }
  *info = v;
  return 0;
}

// Releases every block a decoded record points to and clears the pointers; null is accepted.
extern "C" VEM_SDK_API void free_KERB_VALIDATION_INFO(KERB_VALIDATION_INFO* info) {
  if (info == nullptr) return;
  RPC_UNICODE_STRING* strings[8] = {&info->EffectiveName, &info->FullName,
                                    &info->LogonScript,   &info->ProfilePath,
                                    &info->HomeDirectory, &info->HomeDirectoryDrive,
                                    &info->LogonServer,   &info->LogonDomainName};
  for (RPC_UNICODE_STRING* s : strings) {
    free(s->Buffer);
    s->Buffer = nullptr;
  }
  free(info->GroupIds);
  info->GroupIds = nullptr;
  free(info->LogonDomainId);
  info->LogonDomainId = nullptr;
  if (info->ExtraSids != nullptr) {
    for (uint32_t i = 0; i < info->SidCount; ++i) free(info->ExtraSids[i].Sid);
    free(info->ExtraSids);
    info->ExtraSids = nullptr;
  }
  free(info->ResourceGroupDomainSid);
  info->ResourceGroupDomainSid = nullptr;
  free(info->ResourceGroupIds);
  info->ResourceGroupIds = nullptr;
}
