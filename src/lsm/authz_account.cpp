// Account searches: a name split into account and domain, searched by one string attribute.
#include <cstring>

#include "lsm/lsm_authz.h"

namespace {

// The parts of a name: the account, and the domain or null. Both point into a private copy.
struct AccountName {
  char* copy;
  const char* account;
  const char* domain;
};

// Copies the name and splits the copy at its first '@' (account@domain) or, without one, at
// its first '\' (domain\account); returns false when the copy cannot be allocated.
bool splitName(const char* name, AccountName* parts) {
  const size_t length = std::strlen(name);
  parts->copy = static_cast<char*>(vem_alloc(length + 1));
  if (parts->copy == nullptr) return false;
  std::memcpy(parts->copy, name, length + 1);
  parts->account = parts->copy;
  parts->domain = nullptr;
  if (char* at = std::strchr(parts->copy, '@')) {
    *at = '\0';
    parts->domain = at + 1;
  } else if (char* backslash = std::strchr(parts->copy, '\\')) {
    *backslash = '\0';
    parts->domain = parts->copy;
    parts->account = backslash + 1;
  }
  return true;
}

}  // namespace

int32_t vem_lsm__resolve_account(VemContext context, const char* name,
                                 const char16_t* attribute) {
  AccountName parts;
  if (!splitName(name, &parts)) return LSM_ERR_NO_MEMORY;
  int32_t rc = parts.domain != nullptr ? vem_zel_resolve_domain_utf8(context, parts.domain)
                                       : vem_zel_resolve_to_default_naming_context(context);
  if (rc == 0) {
    AVA ava = {};
    ava.syntax = VEM_SYNTAX_STRING;
    ava.name = attribute;
    ava.value = const_cast<char*>(parts.account);
    ava.valueLength = static_cast<uint32_t>(std::strlen(parts.account));
    rc = vem_zel_resolve_ava_utf8(context, &ava);
  }
  vem_free(parts.copy);
  return rc;
}

int32_t vem_lsm__resolve_by_sam_account_name(VemContext context, const char* name) {
  return vem_lsm__resolve_account(context, name, u"sAMAccountName");
}

int32_t vem_lsm__resolve_by_spn(VemContext context, const char* name) {
  return vem_lsm__resolve_account(context, name, u"servicePrincipalName");
}
