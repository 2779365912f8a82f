// Helpers shared by the vem_zel_ functions of libvemzel_orbk: the record line of a call and
// the writing of a DN into a caller's DN buffer.
#pragma once

#include <string>

#include "directory/dir_store.h"

namespace kovodir {

// Writes a UTF-8 DN as UTF-16 into a DN buffer (room in *dnSize): 0 with the length in bytes
// (terminated when room is left), -649 with the length needed, -641 for null pointers.
inline int32_t writeDn(const std::string& dn, char16_t* out, uint32_t* dnSize) {
  if (out == nullptr || dnSize == nullptr) return KOVODIR_ERR_BAD_ARGUMENT;
  std::u16string wide;
  if (!utf8ToUtf16(dn, &wide)) return KOVODIR_ERR_BAD_TEXT;
  const uint64_t bytes = wide.size() * 2;
  const uint32_t room = *dnSize;
  if (bytes > room) {
    *dnSize = static_cast<uint32_t>(bytes);
    return VEM_ERR_BUFFER_TOO_SMALL;
  }
  for (size_t i = 0; i < wide.size(); ++i) out[i] = wide[i];
  if (bytes + 2 <= room) out[wide.size()] = 0;
  *dnSize = static_cast<uint32_t>(bytes);
  return 0;
}

// Moves a context to an entry when found (entry >= 0); returns 0 or -601. Adds the result
// and the new position to the record line.
inline int32_t moveResult(State& s, Context* ctx, int entry, std::string line) {
  int32_t rc = VEM_ERR_NO_SUCH_ENTRY;
  if (entry >= 0) {
    ctx->entry = entry;
    rc = 0;
  }
  line.append(" -> ").append(std::to_string(rc));
  if (rc == 0) {
    line.append(" at=");
    appendEntryDn(s, entry, &line);
  }
  recordCall(s, std::move(line));
  return rc;
}

// Returns the record line's start: the function, the context and its position.
inline std::string callLine(const State& s, const char* function, VemContext context,
                            const Context* ctx) {
  std::string line;
  line.reserve(160);
  line.append(function).append(" ctx=").append(std::to_string(context));
  if (ctx != nullptr) {
    line.append(" base=");
    appendEntryDn(s, ctx->entry, &line);
  }
  return line;
}

// Records a call that failed before it did anything; returns rc.
inline int32_t refuse(State& s, std::string line, int32_t rc) {
  line.append(" -> ").append(std::to_string(rc));
  recordCall(s, std::move(line));
  return rc;
}

}  // namespace kovodir
