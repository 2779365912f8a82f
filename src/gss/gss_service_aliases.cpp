// The service-principal aliases of the server: further Kerberos principals, taken from the
// domain controller's own object, under which the server accepts security contexts.
#include <krb5.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gss/gss_assert.h"
#include "gss/gss_login.h"
#include "gss/gss_setup.h"
#include "gss/gsslsm_ctx.h"
#include "module/module_state.h"

// Service-principal aliases: built at load, read without a lock afterwards.
krb5_principal* gssLdapServiceAliases = nullptr;

namespace {

constexpr char16_t gssAttrAccountName[] = u"samAccountName";
constexpr char16_t gssAttrServicePrincipalName[] = u"servicePrincipalName";

// What one alias build holds, released on every path.
struct AliasBuild {
  VemContext directory = VEM_NO_CONTEXT;
  void* values = nullptr;
  krb5_context kcontext = nullptr;
  char* realm = nullptr;
  krb5_principal* list = nullptr;
  uint32_t slots = 0;  // entries of list, the terminating null included
  uint32_t used = 0;   // principals in list

  ~AliasBuild() {
    if (list != nullptr) {
      for (uint32_t i = 0; i < used; ++i) krb5_free_principal(kcontext, list[i]);
      vem_free(list);
    }
    if (realm != nullptr) krb5_free_default_realm(kcontext, realm);
    if (kcontext != nullptr) krb5_free_context(kcontext);
    vem_free(values);
    vem_zel_free_context(&directory);
  }
};

// Converts an AVA's UTF-16 value to a new UTF-8 text (vem_free_string); returns 0 or the
// conversion's code.
int32_t gssValueToUtf8(const AVA& value, char** utf8) {
  *utf8 = nullptr;
  if (value.value == nullptr) return vem_ucs2_to_utf8(0, u"", utf8);
  return vem_ucs2_to_utf8(value.valueLength / sizeof(char16_t),
                          static_cast<const char16_t*>(value.value), utf8);
}

// Tells whether a principal text begins with the prefix in any letter case.
bool gssHasPrefix(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Parses "<text>@<realm>" into the next slot of the list; returns 0, -150 or -255.
int32_t gssAddAlias(AliasBuild* build, const char* text) {
  GSS_ASSERT(build->used + 1 < build->slots);
  const size_t size = std::strlen(text) + 1 + std::strlen(build->realm) + 1;
  char* principal = static_cast<char*>(std::malloc(size));
  if (principal == nullptr) return GSS_ERR_ALIAS_NO_MEMORY;
  std::snprintf(principal, size, "%s@%s", text, build->realm);
  const krb5_error_code rc =
      krb5_parse_name(build->kcontext, principal, &build->list[build->used]);
  std::free(principal);
  if (rc != 0) {
    build->list[build->used] = nullptr;
    return GSS_ERR_ALIAS_KERBEROS;
  }
  ++build->used;
  return 0;
}

// Which values a pass adds, and how it changes them first.
enum class AliasPass { ServiceNames, AccountName, CifsNames };

// Converts one value and adds it when the pass takes it; returns 0 or a code.
int32_t gssAddValue(AliasBuild* build, const AVA& value, AliasPass pass) {
  char* text = nullptr;
  int32_t rc = gssValueToUtf8(value, &text);
  if (rc != 0) return rc;
  switch (pass) {
    case AliasPass::ServiceNames:
      if (gssHasPrefix(text, "LDAP/") || gssHasPrefix(text, "GC/")) rc = gssAddAlias(build, text);
      break;
    case AliasPass::AccountName:
      rc = gssAddAlias(build, text);
      break;
    case AliasPass::CifsNames:
      if (gssHasPrefix(text, "LDAP/")) {
        gssLdapToCifsName(text);
        rc = gssAddAlias(build, text);
      }
      break;
  }
  vem_free_string(&text);
  return rc;
}

}  // namespace

// Reads the domain controller's names and builds the list of principals in the default realm:
// LDAP/ and GC/ service names, the account name, then a cifs/ name per LDAP/ one; returns 0 or
// a code, leaving gssLdapServiceAliases null on failure.
int32_t GSS_lookupLdapServerAliases() {
  GSS_ASSERT(gssLdapServiceAliases == NULL);
  AliasBuild build;
  int32_t rc = vem_zel_create_context(moduleProcessId, &build.directory);
  if (rc != 0) return rc;
  rc = vem_zel_resolve_to_domain_controller_dn(build.directory);
  if (rc != 0) return rc;
  AVA* accountName = nullptr;
  uint32_t count = 0;
  rc = gssReadServiceNames(build.directory, &build.values, &accountName, &count);
  if (rc != 0) return rc;
  if (krb5_init_context(&build.kcontext) != 0) {
    build.kcontext = nullptr;
    return GSS_ERR_ALIAS_KERBEROS;
  }
  if (krb5_get_default_realm(build.kcontext, &build.realm) != 0) {
    build.realm = nullptr;
    return GSS_ERR_ALIAS_KERBEROS;
  }
  // Both passes may take every value, and the account name comes once: 2n + 1 and the null.
  build.slots = 2 * count + 2;
  build.list = static_cast<krb5_principal*>(vem_calloc(build.slots, sizeof(krb5_principal)));
  if (build.list == nullptr) return GSS_ERR_ALIAS_NO_MEMORY;

  const auto* values = static_cast<const AVA*>(build.values);
  for (uint32_t i = 0; i < count; ++i) {
    rc = gssAddValue(&build, values[i], AliasPass::ServiceNames);
    if (rc != 0) return rc;
  }
  if (accountName != nullptr) {
    rc = gssAddValue(&build, *accountName, AliasPass::AccountName);
    if (rc != 0) return rc;
  }
  for (uint32_t i = 0; i < count; ++i) {
    rc = gssAddValue(&build, values[i], AliasPass::CifsNames);
    if (rc != 0) return rc;
  }
  gssLdapServiceAliases = build.list;
  build.list = nullptr;
  build.used = 0;
  return 0;
}

// Reads both attributes, growing the buffer by 4096 bytes while the read says it is too
// small, up to a ceiling; returns 0 (also when the object has neither attribute), -150, -649
// past the ceiling, or the read's code.
int32_t gssReadServiceNames(VemContext directory, void** buffer, AVA** accountName,
                            uint32_t* count) {
  *buffer = nullptr;
  *accountName = nullptr;
  *count = 0;
  uint64_t size = GSS_SERVICE_NAMES_BUFFER_STEP;
  void* values = vem_alloc(size);
  if (values == nullptr) return GSS_ERR_ALIAS_NO_MEMORY;

  const char16_t* const names[] = {gssAttrAccountName, gssAttrServicePrincipalName, nullptr};
  DDCReadRequest request;
  std::memset(&request, 0, sizeof request);
  request.kind = 1;
  request.names = names;
  request.flags = 0;

  uint32_t read = 0;
  int32_t rc;
  for (;;) {
    read = 0;
    rc = DDCReadToBuffer(directory, &request, 1, size, size, values, &read);
    if (rc != VEM_ERR_BUFFER_TOO_SMALL) break;
    DDCCloseContextIteration(directory);
    if (size + GSS_SERVICE_NAMES_BUFFER_STEP > GSS_SERVICE_NAMES_BUFFER_LIMIT) break;
    void* grown = vem_realloc(values, size + GSS_SERVICE_NAMES_BUFFER_STEP);
    if (grown == nullptr) {
      rc = GSS_ERR_ALIAS_NO_MEMORY;
      break;
    }
    values = grown;
    size += GSS_SERVICE_NAMES_BUFFER_STEP;
  }
  if (rc == VEM_ERR_NO_MORE_VALUES) {
    rc = 0;
    read = 0;
  }
  if (rc == 0 && uint64_t{read} * sizeof(AVA) > size) rc = VEM_ERR_BUFFER_TOO_SMALL;
  if (rc != 0) {
    vem_free(values);
    return rc;
  }

  auto* records = static_cast<AVA*>(values);
  for (uint32_t i = 0; i < read; ++i) {
    if (records[i].name != nullptr && DSuniicmp(records[i].name, gssAttrAccountName) == 0) {
      *accountName = &records[i];
      break;
    }
  }
  *buffer = values;
  *count = read;
  return 0;
}

void gssLdapToCifsName(char* text) { std::memcpy(text, "cifs/", 5); }
