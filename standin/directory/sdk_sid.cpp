// SID functions of the directory SDK: the objectSid encoding (sub-authorities little-endian)
// to and from the in-memory SID (sub-authorities in host order).
#include <cstring>

#include "directory/dir_store.h"

// Decodes an objectSid encoding into a new SID; returns 0, -641, -644 or -150.
int32_t RtlDecodeSid(const void* bytes, uint32_t length, SID** sid) {
  if (sid == nullptr) return KOVODIR_ERR_BAD_ARGUMENT;
  *sid = nullptr;
  if (bytes == nullptr) return KOVODIR_ERR_BAD_ARGUMENT;
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (length < SID_HEADER_SIZE) return KOVODIR_ERR_BAD_SID;
  const uint8_t count = in[1];
  if (in[0] != SID_REVISION || count > SID_MAX_SUB_AUTHORITIES ||
      length != SID_HEADER_SIZE + 4u * count) {
    return KOVODIR_ERR_BAD_SID;
  }
  auto* out = static_cast<SID*>(vem_alloc(length));
  if (out == nullptr) return KOVODIR_ERR_NO_MEMORY;
  std::memcpy(out, in, SID_HEADER_SIZE);
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* le = in + SID_HEADER_SIZE + 4u * i;
    out->SubAuthority[i] = uint32_t(le[0]) | (uint32_t(le[1]) << 8) | (uint32_t(le[2]) << 16) |
                           (uint32_t(le[3]) << 24);
  }
  *sid = out;
  return 0;
}

// Encodes a SID into a new vem_alloc block; returns 0, -641, -644 or -150.
int32_t RtlEncodeSid(const SID* sid, uint8_t** bytes, uint32_t* length) {
  if (sid == nullptr || bytes == nullptr || length == nullptr) return KOVODIR_ERR_BAD_ARGUMENT;
  *bytes = nullptr;
  *length = 0;
  std::string encoding;
  if (!kovodir::encodeSid(sid, &encoding)) return KOVODIR_ERR_BAD_SID;
  auto* out = static_cast<uint8_t*>(vem_alloc(encoding.size()));
  if (out == nullptr) return KOVODIR_ERR_NO_MEMORY;
  std::memcpy(out, encoding.data(), encoding.size());
  *bytes = out;
  *length = static_cast<uint32_t>(encoding.size());
  return 0;
}

// Returns the length of a SID in bytes (0 for null).
uint32_t RtlLengthSid(const SID* sid) {
  return sid == nullptr ? 0 : SID_HEADER_SIZE + 4u * sid->SubAuthorityCount;
}

// Releases a SID or any vem_alloc block.
void RtlFreeSid(SID* sid) { vem_free(sid); }
