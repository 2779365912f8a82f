// Reads at a context: the first value of an attribute, the current object's DN, the domain
// controller's DN.
#include <cstring>

#include "directory/zel_common.h"

using namespace kovodir;

// Reads the first value of the AVA's attribute into its buffer; returns 0, -603, -649, -601,
// -606 or -641.
int32_t vem_zel_read_ava(VemContext context, AVA* ava) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_read_ava", &code)) return code;
  Context* ctx = findContext(s, context);
  std::string line = callLine(s, "vem_zel_read_ava", context, ctx);
  if (ctx == nullptr) return refuse(s, line, KOVODIR_ERR_BAD_CONTEXT);
  if (!avaUsable(ava)) return refuse(s, line + " (unusable AVA)", KOVODIR_ERR_BAD_ARGUMENT);
  line += " " + printable(ava->name) + " room=" + std::to_string(ava->valueLength);
  if (ctx->entry < 0) return refuse(s, line, VEM_ERR_NO_SUCH_ENTRY);
  const Attribute* a = findAttribute(s.directory.entries[ctx->entry], ava->name);
  std::string bytes;
  if (a == nullptr || a->values.empty() || !valueBytes(a->values[0], ava->syntax, &bytes)) {
    return refuse(s, line, VEM_ERR_NO_MORE_VALUES);
  }
  const uint32_t room = ava->valueLength;
  ava->valueLength = static_cast<uint32_t>(bytes.size());
  if (bytes.size() > room) {
    return refuse(s, line + " needed=" + std::to_string(bytes.size()), VEM_ERR_BUFFER_TOO_SMALL);
  }
  if (!bytes.empty()) std::memcpy(ava->value, bytes.data(), bytes.size());
  if (ava->syntax == VEM_SYNTAX_STRING && bytes.size() + 2 <= room) {
    std::memset(static_cast<char*>(ava->value) + bytes.size(), 0, 2);
  }
  recordCall(s, line + " -> 0 length=" + std::to_string(bytes.size()));
  return 0;
}

namespace {

// Ends a DN read whose call line is started: records the room and flags, writes the DN of
// entry (a context's current object or the domain controller) into the DN buffer and records
// the result; returns 0, -649, -601, -606 or -641.
int32_t writeEntryDn(State& s, std::string line, const Context* ctx, int entry, char16_t* dn,
                     uint32_t* dnSize, uint32_t flags) {
  if (dnSize != nullptr) line += " room=" + std::to_string(*dnSize);
  line += " flags=" + std::to_string(flags);
  if (ctx == nullptr) return refuse(s, line, KOVODIR_ERR_BAD_CONTEXT);
  if (entry < 0) return refuse(s, line, VEM_ERR_NO_SUCH_ENTRY);
  const int32_t rc = writeDn(s.directory.entries[entry].dn, dn, dnSize);
  line += " -> " + std::to_string(rc);
  if (dnSize != nullptr) line += " length=" + std::to_string(*dnSize);
  recordCall(s, line);
  return rc;
}

}  // namespace

// Writes the current object's DN into a DN buffer; returns 0, -649, -601, -606 or -641.
int32_t vem_zel_get_context_dn(VemContext context, char16_t* dn, uint32_t* dnSize,
                               uint32_t flags) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_get_context_dn", &code)) return code;
  Context* ctx = findContext(s, context);
  return writeEntryDn(s, callLine(s, "vem_zel_get_context_dn", context, ctx), ctx,
                      ctx != nullptr ? ctx->entry : -1, dn, dnSize, flags);
}

// Writes the domain controller's DN into a DN buffer; returns 0, -649, -601, -606 or -641.
int32_t vem_zel_get_domain_controller_dn(VemContext context, char16_t* dn, uint32_t* dnSize,
                                         uint32_t flags) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_get_domain_controller_dn", &code)) return code;
  return writeEntryDn(s, "vem_zel_get_domain_controller_dn ctx=" + std::to_string(context),
                      findContext(s, context), s.directory.domainController, dn, dnSize, flags);
}
