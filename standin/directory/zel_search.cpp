// Searches by attribute value: below the current object (UTF-8 string values), by scope (one
// or two values to match), and across the whole forest. A search moves the context to the
// first object found, in directory order.
#include <span>

#include "directory/zel_common.h"

using namespace kovodir;

namespace {

inline constexpr uint32_t kScopeBase = 0;
inline constexpr uint32_t kScopeSubtree = 1;
inline constexpr uint32_t kScopeDomain = 2;
inline constexpr uint32_t kScopeForest = 0xFFFFFFFF;  // internal: every object

// Returns whether an entry has a value equal to each AVA.
bool entryMatches(const Entry& e, std::span<const AVA* const> avas, bool utf8) {
  for (const AVA* ava : avas) {
    const Attribute* a = findAttribute(e, ava->name);
    if (a == nullptr) return false;
    bool any = false;
    for (const std::string& v : a->values) any = any || valueMatches(v, *ava, utf8);
    if (!any) return false;
  }
  return true;
}

// Returns whether an entry lies in the scope around the current object.
bool inScope(const State& s, const Entry& e, int current, uint32_t scope) {
  if (scope == kScopeForest) return true;
  if (current < 0) return false;
  const Entry& base = s.directory.entries[current];
  switch (scope) {
    case kScopeBase:
      return e.normDn == base.normDn;
    case kScopeSubtree:
      return isBelow(e.normDn, base.normDn);
    case kScopeDomain:
      return base.domain >= 0 && e.domain == base.domain;
    default:
      return false;
  }
}

// Runs one search and moves the context; returns 0, -601, -606 or -641.
int32_t search(const char* function, VemContext context, uint32_t scope, const std::string& args,
               std::span<const AVA* const> avas, bool utf8) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, function, &code)) return code;
  Context* ctx = findContext(s, context);
  std::string line = callLine(s, function, context, ctx) + args;
  if (ctx == nullptr) return refuse(s, line, KOVODIR_ERR_BAD_CONTEXT);
  for (const AVA* ava : avas) {
    if (!avaUsable(ava)) return refuse(s, line + " (unusable AVA)", KOVODIR_ERR_BAD_ARGUMENT);
    line += " " + describeAva(*ava, utf8);
  }
  if (scope != kScopeBase && scope != kScopeSubtree && scope != kScopeDomain &&
      scope != kScopeForest) {
    return refuse(s, line, KOVODIR_ERR_BAD_ARGUMENT);
  }
  // A UTF-8 string value narrows the scan to the entries the index has for it; every entry
  // found is still checked whole, so the answer is the scan's.
  const std::vector<int>* candidates = nullptr;
  for (const AVA* ava : avas) {
    if (!utf8 || candidates != nullptr || ava->syntax != VEM_SYNTAX_STRING) continue;
    candidates = entriesWithString(
        s, ava->name, std::string_view(static_cast<const char*>(ava->value), ava->valueLength));
  }
  int found = -1;
  if (candidates != nullptr) {
    for (size_t k = 0; k < candidates->size() && found < 0; ++k) {
      const Entry& e = s.directory.entries[(*candidates)[k]];
      if (inScope(s, e, ctx->entry, scope) && entryMatches(e, avas, utf8)) found = (*candidates)[k];
    }
  } else {
    for (size_t i = 0; i < s.directory.entries.size() && found < 0; ++i) {
      const Entry& e = s.directory.entries[i];
      if (inScope(s, e, ctx->entry, scope) && entryMatches(e, avas, utf8)) {
        found = static_cast<int>(i);
      }
    }
  }
  return moveResult(s, ctx, found, line);
}

}  // namespace

// Searches below the current object; a string value is UTF-8.
int32_t vem_zel_resolve_ava_utf8(VemContext context, const AVA* ava) {
  const AVA* avas[] = {ava};
  return search("vem_zel_resolve_ava_utf8", context, kScopeSubtree, "", avas, true);
}

// Searches by scope (0 base, 1 subtree, 2 domain) for one value.
int32_t vem_zel_resolve_ava_ex(VemContext context, uint32_t scope, uint32_t flags,
                               const AVA* ava) {
  const AVA* avas[] = {ava};
  const std::string args = " scope=" + std::to_string(scope) + " flags=" + std::to_string(flags);
  return search("vem_zel_resolve_ava_ex", context, scope, args, avas, false);
}

// Searches by scope for an object with both values.
int32_t vem_zel_resolve_ava2(VemContext context, uint32_t scope, const AVA* first,
                             const AVA* second) {
  const AVA* avas[] = {first, second};
  const std::string args = " scope=" + std::to_string(scope);
  return search("vem_zel_resolve_ava2", context, scope, args, avas, false);
}

// Searches the whole forest for one value.
int32_t vem_zel_forest_resolve_ava(VemContext context, uint32_t flags, const AVA* ava) {
  const AVA* avas[] = {ava};
  const std::string args = " flags=" + std::to_string(flags);
  return search("vem_zel_forest_resolve_ava", context, kScopeForest, args, avas, false);
}
