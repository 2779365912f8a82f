// vem_sec_locate_pac_info_buffer: finds one buffer of a PAC by its type.
//
// A PAC starts with a u32 buffer count and a u32 version (0), then one 16-byte entry per
// buffer: u32 type, u32 size, u64 offset from the start of the PAC. Every entry must lie
// inside the PAC after the entry table; a type may appear only once.
#include "platform/vemsdk.h"
#include "sec/ndr_cursor.h"
#include "sec/sec_codes.h"

namespace {

constexpr uint32_t kPacVersion = 0;
constexpr uint64_t kPacHeaderSize = 8;
constexpr uint64_t kPacEntrySize = 16;

}  // namespace

// Finds the buffer of the given type; returns 0 with a pointer into the PAC, -601 when the
// PAC has no buffer of that type, or VEM_SEC_ERR_MALFORMED for a PAC that is not well formed.
extern "C" VEM_SDK_API int32_t vem_sec_locate_pac_info_buffer(const void* pac, uint32_t length,
                                                              uint32_t type,
                                                              const uint8_t** buffer,
                                                              uint32_t* bufferLength) {
  if (buffer != nullptr) *buffer = nullptr;
  if (bufferLength != nullptr) *bufferLength = 0;
  if (pac == nullptr || buffer == nullptr || bufferLength == nullptr) return VEM_SEC_ERR_MALFORMED;
  const auto* bytes = static_cast<const uint8_t*>(pac);
  NdrCursor cursor = Ndr_Make(bytes, length);
  uint32_t count = 0, version = 0;
  if (!Ndr_U32(&cursor, &count) || !Ndr_U32(&cursor, &version) || version != kPacVersion) {
    return VEM_SEC_ERR_MALFORMED;
  }
  uint64_t tableEnd = kPacHeaderSize + kPacEntrySize * static_cast<uint64_t>(count);
  if (tableEnd > length) return VEM_SEC_ERR_MALFORMED;
  const uint8_t* found = nullptr;
  uint32_t foundLength = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entryType = 0, size = 0;
    uint64_t offset = 0;
    if (!Ndr_U32(&cursor, &entryType) || !Ndr_U32(&cursor, &size) || !Ndr_U64(&cursor, &offset)) {
      return VEM_SEC_ERR_MALFORMED;
    }
    if (offset < tableEnd || offset > length || size > length - offset) {
      return VEM_SEC_ERR_MALFORMED;
    }
    if (entryType != type) continue;
    if (found != nullptr) return VEM_SEC_ERR_MALFORMED;  // the same type twice
    found = bytes + offset;
    foundLength = size;
  }
  if (found == nullptr) return VEM_ERR_NO_SUCH_ENTRY;
  *buffer = found;
  *bufferLength = foundLength;
  return 0;
}
