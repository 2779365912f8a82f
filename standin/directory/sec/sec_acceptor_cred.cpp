// vem_sec_get_gss_acceptor_cred: the acceptor credential of the directory server's Kerberos
// services, from the keytab named by the configuration key "q7r.kovo.gssapi.keytab" (the
// process's default keytab when the key has no value).
//
// A credential is acquired once for each service name, alias list and keytab, and the same one
// is handed out to every later caller, as the directory server keeps its own: it lives until
// the process ends. It serves Kerberos V5 and SPNEGO. When the keytab holds keys of only one
// of the names, the credential is bound to that name; when it holds keys of several of them
// (the service name and its aliases), the credential accepts any principal of the keytab, all
// of which are the server's own; when it holds none, there is no credential.
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "directory/dir_store.h"
#include "platform/vemsdk.h"
#include "sec/vem_sec_test.h"

namespace {

constexpr const char kKeytabKey[] = "q7r.kovo.gssapi.keytab";

// One credential handed out, and what it was acquired for.
struct AcceptorCred {
  std::string key;  // keytab, service name and aliases, NUL-separated
  gss_cred_id_t cred;
};

std::mutex g_credLock;
std::vector<AcceptorCred> g_creds;
std::atomic<uint64_t> g_acquireCount{0};
std::atomic<gss_cred_id_t> g_lastCred{GSS_C_NO_CREDENTIAL};

gss_OID_desc kKrb5Mech = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kSpnegoMech = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// Releases a Kerberos context when it goes out of scope.
struct Krb5ContextGuard {
  krb5_context context = nullptr;
  ~Krb5ContextGuard() {
    if (context != nullptr) krb5_free_context(context);
  }
};

// Puts the configured keytab name, or "" for the process's default keytab, into *out. The
// value is read from the directory's own configuration, which this library holds.
void configuredKeytab(std::string* out) {
  static const std::string key(kKeytabKey);
  kovodir::DirLock lock;
  const kovodir::State& s = kovodir::state();
  auto it = s.config.find(key);
  if (it == s.config.end()) {
    out->clear();
  } else {
    out->assign(it->second);
  }
}

// Tells whether the keytab holds a key of the principal.
bool keytabHas(krb5_context kcontext, krb5_keytab keytab, krb5_const_principal principal) {
  krb5_keytab_entry entry{};
  if (krb5_kt_get_entry(kcontext, keytab, principal, 0, 0, &entry) != 0) return false;
  krb5_free_keytab_entry_contents(kcontext, &entry);
  return true;
}

// Counts the names (service name "service@host" and aliases) whose keys the keytab holds and
// returns the first of them as text in *only; returns the count, or -1 when the keytab or the
// names cannot be read.
int countNamesInKeytab(const std::string& keytabName, const char* serviceName,
                       krb5_principal* aliases, std::string* only) {
  Krb5ContextGuard k;
  if (krb5_init_context(&k.context) != 0) return -1;
  krb5_keytab keytab = nullptr;
  krb5_error_code rc = keytabName.empty() ? krb5_kt_default(k.context, &keytab)
                                          : krb5_kt_resolve(k.context, keytabName.c_str(), &keytab);
  if (rc != 0) return -1;
  int count = 0;
  std::vector<krb5_principal> names;
  krb5_principal service = nullptr;
  if (serviceName != nullptr) {
    std::string text(serviceName);
    size_t at = text.find('@');
    std::string svc = at == std::string::npos ? text : text.substr(0, at);
    std::string host = at == std::string::npos ? std::string() : text.substr(at + 1);
    if (krb5_sname_to_principal(k.context, host.empty() ? nullptr : host.c_str(), svc.c_str(),
                                KRB5_NT_SRV_HST, &service) == 0) {
      names.push_back(service);
    }
  }
  for (krb5_principal* p = aliases; p != nullptr && *p != nullptr; ++p) names.push_back(*p);
  for (krb5_principal p : names) {
    if (!keytabHas(k.context, keytab, p)) continue;
    if (count++ == 0) {
      char* text = nullptr;
      if (krb5_unparse_name(k.context, p, &text) == 0) {
        *only = text;
        krb5_free_unparsed_name(k.context, text);
      }
    }
  }
  if (service != nullptr) krb5_free_principal(k.context, service);
  krb5_kt_close(k.context, keytab);
  return count;
}

// Appends one counted piece of text to a cache key.
void appendPiece(std::string* key, const char* data, size_t length) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, length);
  key->append(digits, end.ptr);
  key->push_back(':');
  key->append(data, length);
}

// Makes the cache key of a request in *key: keytab, service name and every alias (realm, name
// type, components), read straight from the principal records.
void requestKey(const std::string& keytabName, const char* serviceName, krb5_principal* aliases,
                std::string* out) {
  std::string& key = *out;
  key.clear();
  appendPiece(&key, keytabName.data(), keytabName.size());
  appendPiece(&key, serviceName != nullptr ? serviceName : "",
              serviceName != nullptr ? strlen(serviceName) : 0);
  for (krb5_principal* p = aliases; p != nullptr && *p != nullptr; ++p) {
    key.push_back('|');
    appendPiece(&key, (*p)->realm.data, (*p)->realm.length);
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, (*p)->type);
    key.append(digits, end.ptr);
    for (krb5_int32 i = 0; i < (*p)->length; ++i) {
      appendPiece(&key, (*p)->data[i].data, (*p)->data[i].length);
    }
  }
}

// Acquires an acceptor credential for Kerberos V5 and SPNEGO from the keytab; returns it or
// GSS_C_NO_CREDENTIAL.
gss_cred_id_t acquire(const std::string& keytabName, const char* serviceName,
                      krb5_principal* aliases) {
  std::string only;
  int count = countNamesInKeytab(keytabName, serviceName, aliases, &only);
  if (count <= 0) return GSS_C_NO_CREDENTIAL;
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  if (count == 1) {
    gss_buffer_desc text{only.size(), const_cast<char*>(only.data())};
    if (GSS_ERROR(gss_import_name(&minor, &text, GSS_KRB5_NT_PRINCIPAL_NAME, &name))) {
      return GSS_C_NO_CREDENTIAL;
    }
  }
  gss_OID_desc mechList[2] = {kKrb5Mech, kSpnegoMech};
  gss_OID_set_desc mechs{2, mechList};
  gss_key_value_element_desc element{"keytab", keytabName.c_str()};
  gss_key_value_set_desc store{1, &element};
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  OM_uint32 major = gss_acquire_cred_from(&minor, name, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
                                          keytabName.empty() ? nullptr : &store, &cred, nullptr,
                                          nullptr);
  OM_uint32 ignored = 0;
  if (name != GSS_C_NO_NAME) gss_release_name(&ignored, &name);
  if (GSS_ERROR(major)) return GSS_C_NO_CREDENTIAL;
  g_acquireCount.fetch_add(1, std::memory_order_relaxed);
  return cred;
}

}  // namespace

// Returns the acceptor credential for the service name ("ldap@host") and its aliases (a
// null-terminated list, may be null): the one acquired before for the same names and keytab,
// else a new one; GSS_C_NO_CREDENTIAL when the keytab holds none of the names or cannot be read.
extern "C" VEM_SDK_API gss_cred_id_t vem_sec_get_gss_acceptor_cred(const char* serviceName,
                                                                   krb5_principal* aliases) {
  // Every bind asks: the texts are made in buffers of the thread that keep their room.
  thread_local std::string keytabName;
  thread_local std::string key;
  configuredKeytab(&keytabName);
  requestKey(keytabName, serviceName, aliases, &key);
  std::lock_guard<std::mutex> guard(g_credLock);
  for (const AcceptorCred& c : g_creds) {
    if (c.key == key) {
      g_lastCred.store(c.cred, std::memory_order_relaxed);
      return c.cred;
    }
  }
  gss_cred_id_t cred = acquire(keytabName, serviceName, aliases);
  if (cred != GSS_C_NO_CREDENTIAL) {
    g_creds.push_back(AcceptorCred{key, cred});
    g_lastCred.store(cred, std::memory_order_relaxed);
  }
  return cred;
}

// Returns how many credentials were acquired from a keytab.
extern "C" VEM_SDK_API uint64_t vem_sec_test_acquire_count() {
  return g_acquireCount.load(std::memory_order_relaxed);
}

// Returns the credential handed out last.
extern "C" VEM_SDK_API gss_cred_id_t vem_sec_test_last_acceptor_cred() {
  return g_lastCred.load(std::memory_order_relaxed);
}
