// Moves of a context to named objects: the default naming context, the domain controller, a
// domain by name, a DN, a SID.
#include "directory/zel_common.h"

using namespace kovodir;

namespace {

// Returns the DNS name of a domain DN: its DC= components joined by dots, lower-cased.
std::string dnsNameOf(const std::string& normDn) {
  std::string out;
  size_t pos = 0;
  while (pos < normDn.size()) {
    size_t end = normDn.find(',', pos);
    if (end == std::string::npos) end = normDn.size();
    const std::string part = normDn.substr(pos, end - pos);
    if (part.rfind("dc=", 0) == 0) {
      if (!out.empty()) out += '.';
      out += part.substr(3);
    }
    pos = end + 1;
  }
  return out;
}

// Returns the domain object named by NetBIOS name, DNS name or DN (any case), or -1.
int findDomain(const State& s, const std::string& name) {
  std::u16string wanted;
  if (!utf8ToUtf16(name, &wanted)) return -1;
  for (int d : s.directory.domains) {
    const Entry& e = s.directory.entries[d];
    if (const Attribute* netbios = findAttribute(e, u"nETBIOSName"); netbios != nullptr) {
      for (const std::string& v : netbios->values) {
        std::u16string value;
        if (utf8ToUtf16(v, &value) && equalsIgnoringCase(value, wanted)) return d;
      }
    }
    std::u16string dns;
    utf8ToUtf16(dnsNameOf(e.normDn), &dns);
    if (equalsIgnoringCase(dns, wanted) || e.normDn == normaliseDn(name)) return d;
  }
  return -1;
}

// Runs the common start of a move: failure asked, context lookup; true when it may go on.
bool begin(State& s, const char* function, VemContext context, Context** ctx,
           std::string* line, int32_t* rc) {
  if (takeFailure(s, function, rc)) return false;
  *ctx = findContext(s, context);
  *line = callLine(s, function, context, *ctx);
  if (*ctx == nullptr) {
    *rc = refuse(s, *line, KOVODIR_ERR_BAD_CONTEXT);
    return false;
  }
  return true;
}

}  // namespace

// Moves to the default naming context's domain object; returns 0, -601 or -606.
int32_t vem_zel_resolve_to_default_naming_context(VemContext context) {
  DirLock lock;
  State& s = state();
  Context* ctx = nullptr;
  std::string line;
  int32_t rc = 0;
  if (!begin(s, "vem_zel_resolve_to_default_naming_context", context, &ctx, &line, &rc)) {
    return rc;
  }
  return moveResult(s, ctx, s.directory.defaultNamingContext, line);
}

// Moves to the domain controller's own object; returns 0, -601 or -606.
int32_t vem_zel_resolve_to_domain_controller_dn(VemContext context) {
  DirLock lock;
  State& s = state();
  Context* ctx = nullptr;
  std::string line;
  int32_t rc = 0;
  if (!begin(s, "vem_zel_resolve_to_domain_controller_dn", context, &ctx, &line, &rc)) return rc;
  return moveResult(s, ctx, s.directory.domainController, line);
}

// Moves to a domain named in UTF-8; returns 0, -601, -606 or -641.
int32_t vem_zel_resolve_domain_utf8(VemContext context, const char* domain) {
  DirLock lock;
  State& s = state();
  Context* ctx = nullptr;
  std::string line;
  int32_t rc = 0;
  if (!begin(s, "vem_zel_resolve_domain_utf8", context, &ctx, &line, &rc)) return rc;
  if (domain == nullptr) return refuse(s, line + " domain=(null)", KOVODIR_ERR_BAD_ARGUMENT);
  line += " domain=" + std::string(domain);
  return moveResult(s, ctx, findDomain(s, domain), line);
}

// Moves to the object of a UTF-16 DN: whole, or relative to the current object or the default
// naming context; returns 0, -601, -606, -641 or -642.
int32_t vem_zel_resolve_name(VemContext context, const char16_t* dn, uint32_t flags) {
  DirLock lock;
  State& s = state();
  Context* ctx = nullptr;
  std::string line;
  int32_t rc = 0;
  if (!begin(s, "vem_zel_resolve_name", context, &ctx, &line, &rc)) return rc;
  if (dn == nullptr) return refuse(s, line + " name=(null)", KOVODIR_ERR_BAD_ARGUMENT);
  std::string name;
  if (!utf16ToUtf8(std::u16string_view(dn), &name)) {
    return refuse(s, line + " name=(malformed)", KOVODIR_ERR_BAD_TEXT);
  }
  line += " name=" + name + " flags=" + std::to_string(flags);
  int entry = name.empty() ? -1 : findEntryByDn(s, name);
  if (entry < 0 && !name.empty() && ctx->entry >= 0) {
    entry = findEntryByDn(s, name + "," + s.directory.entries[ctx->entry].dn);
  }
  if (entry < 0 && !name.empty() && s.directory.defaultNamingContext >= 0) {
    entry = findEntryByDn(s, name + "," + entryDn(s, s.directory.defaultNamingContext));
  }
  return moveResult(s, ctx, entry, line);
}

// Moves to the object anywhere in the forest whose objectSid is sid; returns 0, -601, -606 or
// -644.
int32_t vem_zel_resolve_sid(VemContext context, const SID* sid) {
  DirLock lock;
  State& s = state();
  Context* ctx = nullptr;
  std::string line;
  int32_t rc = 0;
  if (!begin(s, "vem_zel_resolve_sid", context, &ctx, &line, &rc)) return rc;
  std::string encoding;
  if (!encodeSid(sid, &encoding)) return refuse(s, line + " sid=(malformed)", KOVODIR_ERR_BAD_SID);
  std::string text = "S-" + std::to_string(sid->Revision) + "-";
  uint64_t authority = 0;
  for (uint8_t b : sid->IdentifierAuthority) authority = (authority << 8) | b;
  text += std::to_string(authority);
  for (uint8_t i = 0; i < sid->SubAuthorityCount; ++i) {
    text += "-" + std::to_string(sid->SubAuthority[i]);
  }
  line += " sid=" + text;
  int found = -1;
  for (size_t i = 0; i < s.directory.entries.size() && found < 0; ++i) {
    const Attribute* a = findAttribute(s.directory.entries[i], u"objectSid");
    if (a == nullptr) continue;
    for (const std::string& v : a->values) {
      if (v == encoding) found = static_cast<int>(i);
    }
  }
  return moveResult(s, ctx, found, line);
}
