// vem_sec_get_gss_acceptor_cred: the acceptor credential of the directory server's Kerberos
// services, from the keytab that the process registered as its GSS acceptor identity
// (krb5_gss_register_acceptor_identity), as the directory server's own does: the SDK does not
// read the keytab's name itself. Without a registration the library's default keytab is used.
//
// A credential is acquired once for each service name and alias list, and the same one is
// handed out to every later caller, as the directory server keeps its own: it lives until the
// process ends (or a test forgets it). It serves Kerberos V5 and SPNEGO. When the keytab holds
// keys of only one of the names, the credential is bound to that name; when it holds keys of
// several of them (the service name and its aliases), the credential accepts any principal of
// the keytab, all of which are the server's own; when it holds none, there is no credential.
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

#include "platform/vemsdk.h"
#include "sec/vem_sec_test.h"

namespace {


// One credential handed out, and what it was acquired for.
struct AcceptorCred {
  std::string key;  // service name and aliases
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

// Acquires an acceptor credential of the registered keytab for Kerberos V5 and SPNEGO, bound
// to name (any principal of the keytab for GSS_C_NO_NAME); returns it or GSS_C_NO_CREDENTIAL.
gss_cred_id_t acquireFor(gss_name_t name) {
  gss_OID_desc mechList[2] = {kKrb5Mech, kSpnegoMech};
  gss_OID_set_desc mechs{2, mechList};
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_acquire_cred(&minor, name, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
                                           &cred, nullptr, nullptr);
  return GSS_ERROR(major) ? GSS_C_NO_CREDENTIAL : cred;
}

// Imports a Kerberos principal as a GSS name; returns it or GSS_C_NO_NAME.
gss_name_t principalName(krb5_context kcontext, krb5_const_principal principal) {
  char* text = nullptr;
  if (krb5_unparse_name(kcontext, principal, &text) != 0) return GSS_C_NO_NAME;
  gss_buffer_desc buffer{strlen(text), text};
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 minor = 0;
  if (GSS_ERROR(gss_import_name(&minor, &buffer, GSS_KRB5_NT_PRINCIPAL_NAME, &name))) {
    name = GSS_C_NO_NAME;
  }
  krb5_free_unparsed_name(kcontext, text);
  return name;
}

// Counts the names (service name "service@host" and aliases) whose keys the registered keytab
// holds (a credential bound to the name can be acquired) and keeps the first one's credential
// in *only; returns the count, or -1 when the names cannot be read.
int countNamesInKeytab(const char* serviceName, krb5_principal* aliases, gss_cred_id_t* only) {
  *only = GSS_C_NO_CREDENTIAL;
  Krb5ContextGuard k;
  if (krb5_init_context(&k.context) != 0) return -1;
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
  int count = 0;
  OM_uint32 minor = 0;
  for (krb5_principal p : names) {
    gss_name_t name = principalName(k.context, p);
    if (name == GSS_C_NO_NAME) continue;
    gss_cred_id_t cred = acquireFor(name);
    gss_release_name(&minor, &name);
    if (cred == GSS_C_NO_CREDENTIAL) continue;
    if (count++ == 0) {
      *only = cred;
    } else {
      gss_release_cred(&minor, &cred);
    }
  }
  if (service != nullptr) krb5_free_principal(k.context, service);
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

// Makes the cache key of a request in *key: service name and every alias (realm, name type,
// components), read straight from the principal records.
void requestKey(const char* serviceName, krb5_principal* aliases, std::string* out) {
  std::string& key = *out;
  key.clear();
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

// Acquires the acceptor credential of the names from the registered keytab; returns it or
// GSS_C_NO_CREDENTIAL.
gss_cred_id_t acquire(const char* serviceName, krb5_principal* aliases) {
  gss_cred_id_t only = GSS_C_NO_CREDENTIAL;
  const int count = countNamesInKeytab(serviceName, aliases, &only);
  if (count <= 0) return GSS_C_NO_CREDENTIAL;
  gss_cred_id_t cred = only;
  if (count > 1) {
    OM_uint32 minor = 0;
    gss_release_cred(&minor, &only);
    cred = acquireFor(GSS_C_NO_NAME);
    if (cred == GSS_C_NO_CREDENTIAL) return cred;
  }
  g_acquireCount.fetch_add(1, std::memory_order_relaxed);
  return cred;
}

}  // namespace

// Returns the acceptor credential for the service name ("ldap@host") and its aliases (a
// null-terminated list, may be null): the one acquired before for the same names,
// else a new one; GSS_C_NO_CREDENTIAL when the keytab holds none of the names or cannot be read.
extern "C" VEM_SDK_API gss_cred_id_t vem_sec_get_gss_acceptor_cred(const char* serviceName,
                                                                   krb5_principal* aliases) {
  // Every bind asks: the key is made in a buffer of the thread that keeps its room.
  thread_local std::string key;
  requestKey(serviceName, aliases, &key);
  std::lock_guard<std::mutex> guard(g_credLock);
  for (const AcceptorCred& c : g_creds) {
    if (c.key == key) {
      g_lastCred.store(c.cred, std::memory_order_relaxed);
      return c.cred;
    }
  }
  gss_cred_id_t cred = acquire(serviceName, aliases);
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

// Releases every credential handed out so far; later requests acquire anew.
extern "C" VEM_SDK_API void vem_sec_test_forget_acceptor_creds() {
  std::lock_guard<std::mutex> guard(g_credLock);
  OM_uint32 minor = 0;
  for (AcceptorCred& c : g_creds) gss_release_cred(&minor, &c.cred);
  g_creds.clear();
  g_lastCred.store(GSS_C_NO_CREDENTIAL, std::memory_order_relaxed);
}
