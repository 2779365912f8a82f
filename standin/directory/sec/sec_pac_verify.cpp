// vem_sec_verify_pac_signatures_keytab: checks a PAC's server signature with the service key.
//
// The PAC does not name the service it was issued for, so every key of the keytab whose
// enctype can make the PAC's server checksum type is tried; the signature holds when one of
// them verifies it. The KDC's signature is not checked: only the KDC holds its key.
//
// The signature is the server checksum over the PAC with the signatures of its server and KDC
// checksum buffers zeroed. The keys of a file keytab are kept in memory with the keys derived
// from them, as a directory server keeps its service keys, and read again whenever the file is
// no longer the one they were read from (another file, size, modification or change time). A
// file changed less than kSettleSeconds before it is read is not kept: a second change within
// the file system's clock tick would leave its times as they were. A PAC without both
// checksum buffers, a keytab of another type or one that cannot be read is checked by reading
// the keytab and with MIT's own PAC check, as before.
#include <krb5.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vemsdk.h"

namespace {

constexpr krb5_ui_4 kPacServerChecksum = 6;  // PAC_SERVER_CHECKSUM
constexpr krb5_ui_4 kPacKdcChecksum = 7;     // PAC_PRIVSVR_CHECKSUM
constexpr uint32_t kSignatureTypeSize = 4;   // the checksum type before a signature
constexpr time_t kSettleSeconds = 2;
constexpr size_t kKeptKeytabs = 8;

// What identifies the contents of a keytab file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

// One key of a keytab, as a Kerberos key object that keeps the keys derived from it (MIT
// clears its bytes when it is freed).
struct KeptKey {
  krb5_enctype enctype = 0;
  krb5_key key = nullptr;
  KeptKey() = default;
  KeptKey(const KeptKey&) = delete;
  KeptKey& operator=(const KeptKey&) = delete;
  KeptKey(KeptKey&& other) noexcept : enctype(other.enctype), key(other.key) {
    other.key = nullptr;
  }
  ~KeptKey() {
    if (key != nullptr) krb5_k_free_key(nullptr, key);
  }
};

// The keys of one keytab file in file order, as read when the file had this identity. A key
// object is not safe to use on two threads at once (it records the keys derived from it), so
// every use holds the mutex.
struct KeptKeytab {
  std::string path;
  FileIdentity identity;
  std::vector<KeptKey> keys;
  mutable std::mutex use;
};

std::mutex g_keptLock;
std::vector<std::shared_ptr<const KeptKeytab>> g_kept;  // at most kKeptKeytabs, newest last

// Tells whether two times are the same.
bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Tells whether two identities are the same.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

// Reads the identity of a file; returns whether it could be read.
bool fileIdentity(const std::string& path, FileIdentity* out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *out = FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// Returns the path of a FILE keytab, or "" for a keytab of another type.
std::string keytabPath(krb5_context kcontext, krb5_keytab keytab) {
  const char* type = krb5_kt_get_type(kcontext, keytab);
  if (type == nullptr || std::strcmp(type, "FILE") != 0) return std::string();
  char name[4096];
  if (krb5_kt_get_name(kcontext, keytab, name, sizeof name) != 0) return std::string();
  std::string path(name);
  if (path.compare(0, 5, "FILE:") == 0) path.erase(0, 5);
  return path;
}

// Reads every key of the keytab in file order; returns false when it cannot be read whole.
bool readKeys(krb5_context kcontext, krb5_keytab keytab, std::vector<KeptKey>* keys) {
  krb5_kt_cursor cursor{};
  if (krb5_kt_start_seq_get(kcontext, keytab, &cursor) != 0) return false;
  krb5_keytab_entry entry{};
  krb5_error_code rc = 0;
  bool made = true;
  while ((rc = krb5_kt_next_entry(kcontext, keytab, &entry, &cursor)) == 0) {
    KeptKey key;
    key.enctype = entry.key.enctype;
    made = made && krb5_k_create_key(kcontext, &entry.key, &key.key) == 0;
    keys->push_back(std::move(key));
    krb5_free_keytab_entry_contents(kcontext, &entry);
  }
  krb5_kt_end_seq_get(kcontext, keytab, &cursor);
  return made && rc == KRB5_KT_END;
}

// Returns the kept keys of a file keytab, reading and keeping them when the file changed since;
// null for a keytab of another type, or one that cannot be read or changed just now.
std::shared_ptr<const KeptKeytab> keptKeys(krb5_context kcontext, krb5_keytab keytab) {
  const std::string path = keytabPath(kcontext, keytab);
  FileIdentity before;
  if (path.empty() || !fileIdentity(path, &before)) return nullptr;
  {
    std::lock_guard<std::mutex> guard(g_keptLock);
    for (const auto& kept : g_kept) {
      if (kept->path == path && sameFile(kept->identity, before)) return kept;
    }
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (before.modified.tv_sec + kSettleSeconds > now.tv_sec ||
      before.changed.tv_sec + kSettleSeconds > now.tv_sec) {
    return nullptr;
  }
  auto fresh = std::make_shared<KeptKeytab>();
  fresh->path = path;
  fresh->identity = before;
  FileIdentity after;
  if (!readKeys(kcontext, keytab, &fresh->keys) || !fileIdentity(path, &after) ||
      !sameFile(before, after)) {
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_keptLock);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if ((*it)->path == path) {
      g_kept.erase(it);
      break;
    }
  }
  if (g_kept.size() >= kKeptKeytabs) g_kept.erase(g_kept.begin());
  g_kept.push_back(fresh);
  return fresh;
}

// Reads the checksum type at the start of the PAC's server-checksum buffer; returns 0 or a code.
krb5_error_code serverChecksumType(krb5_context kcontext, krb5_pac pac, krb5_cksumtype* type) {
  krb5_data data{};
  krb5_error_code rc = krb5_pac_get_buffer(kcontext, pac, kPacServerChecksum, &data);
  if (rc != 0) return rc;
  if (data.length < 4) {
    krb5_free_data_contents(kcontext, &data);
    return KRB5_BAD_MSIZE;
  }
  const auto* b = reinterpret_cast<const uint8_t*>(data.data);
  *type = static_cast<krb5_cksumtype>(static_cast<uint32_t>(b[0]) | (b[1] << 8) | (b[2] << 16) |
                                      (static_cast<uint32_t>(b[3]) << 24));
  krb5_free_data_contents(kcontext, &data);
  return 0;
}

// Tells whether a key of this enctype can make checksums of the given type.
bool enctypeMakes(krb5_context kcontext, krb5_enctype enctype, krb5_cksumtype type) {
  unsigned int count = 0;
  krb5_cksumtype* types = nullptr;
  if (krb5_c_keyed_checksum_types(kcontext, enctype, &count, &types) != 0) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) found = types[i] == type;
  krb5_free_cksumtypes(kcontext, types);
  return found;
}

// Tries every suitable key of the keytab on the parsed PAC; sets *valid when one verifies it.
krb5_error_code tryKeytab(krb5_context kcontext, krb5_keytab keytab, krb5_pac pac,
                          krb5_cksumtype type, int32_t* valid) {
  krb5_kt_cursor cursor{};
  krb5_error_code rc = krb5_kt_start_seq_get(kcontext, keytab, &cursor);
  if (rc != 0) return rc;
  krb5_keytab_entry entry{};
  while (*valid == 0 && (rc = krb5_kt_next_entry(kcontext, keytab, &entry, &cursor)) == 0) {
    if (enctypeMakes(kcontext, entry.key.enctype, type) &&
        krb5_pac_verify(kcontext, pac, 0, nullptr, &entry.key, nullptr) == 0) {
      *valid = 1;
    }
    krb5_free_keytab_entry_contents(kcontext, &entry);
  }
  krb5_kt_end_seq_get(kcontext, keytab, &cursor);
  return rc == KRB5_KT_END || *valid != 0 ? 0 : rc;
}

// The server signature of a PAC as it is checked: the PAC with the signatures of its server
// and KDC checksum buffers zeroed, and the server checksum (pointing into the PAC).
struct ServerSignature {
  std::vector<uint8_t> zeroed;
  krb5_checksum checksum{};
};

// Prepares the check of a PAC's server signature of a keyed checksum type; returns false for a
// PAC that lacks either checksum buffer or has one too short to hold a signature.
bool prepareSignature(const void* pac, uint32_t length, krb5_cksumtype type,
                      ServerSignature* out) {
  if (!krb5_c_is_keyed_cksum(type)) return false;
  const uint8_t* server = nullptr;
  const uint8_t* kdc = nullptr;
  uint32_t serverLength = 0, kdcLength = 0;
  if (vem_sec_locate_pac_info_buffer(pac, length, kPacServerChecksum, &server, &serverLength) != 0 ||
      vem_sec_locate_pac_info_buffer(pac, length, kPacKdcChecksum, &kdc, &kdcLength) != 0 ||
      serverLength <= kSignatureTypeSize || kdcLength < kSignatureTypeSize) {
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(pac);
  out->zeroed.assign(bytes, bytes + length);
  std::memset(out->zeroed.data() + (server - bytes) + kSignatureTypeSize, 0,
              serverLength - kSignatureTypeSize);
  std::memset(out->zeroed.data() + (kdc - bytes) + kSignatureTypeSize, 0,
              kdcLength - kSignatureTypeSize);
  out->checksum.magic = KV5M_CHECKSUM;
  out->checksum.checksum_type = type;
  out->checksum.length = serverLength - kSignatureTypeSize;
  out->checksum.contents = const_cast<krb5_octet*>(server + kSignatureTypeSize);
  return true;
}

// Tries the kept keys of a keytab in file order, as tryKeytab does, on the prepared signature;
// sets *valid when one verifies it.
void tryKeptKeys(krb5_context kcontext, const KeptKeytab& kept, const ServerSignature& signature,
                 int32_t* valid) {
  krb5_data data{};
  data.magic = KV5M_DATA;
  data.length = static_cast<unsigned int>(signature.zeroed.size());
  data.data = reinterpret_cast<char*>(const_cast<uint8_t*>(signature.zeroed.data()));
  for (const KeptKey& key : kept.keys) {
    if (!enctypeMakes(kcontext, key.enctype, signature.checksum.checksum_type)) continue;
    krb5_boolean holds = FALSE;
    krb5_error_code rc = 0;
    {
      std::lock_guard<std::mutex> guard(kept.use);
      rc = krb5_k_verify_checksum(kcontext, key.key, KRB5_KEYUSAGE_APP_DATA_CKSUM, &data,
                                  &signature.checksum, &holds);
    }
    if (rc == 0 && holds) {
      *valid = 1;
      return;
    }
  }
}

}  // namespace

// Checks the PAC's server signature with the keytab's service keys (the process's default
// keytab when keytab is null); *valid gets 1 when it holds, else 0; returns 0 or the Kerberos
// code of a PAC or keytab that cannot be read.
extern "C" VEM_SDK_API krb5_error_code vem_sec_verify_pac_signatures_keytab(krb5_context kcontext,
                                                                            krb5_keytab keytab,
                                                                            const void* pac,
                                                                            uint32_t length,
                                                                            int32_t* valid) {
  if (valid == nullptr) return EINVAL;
  *valid = 0;
  if (kcontext == nullptr || pac == nullptr || length == 0) return EINVAL;
  krb5_pac parsed = nullptr;
  krb5_error_code rc = krb5_pac_parse(kcontext, pac, length, &parsed);
  if (rc != 0) return rc;
  krb5_cksumtype type = 0;
  rc = serverChecksumType(kcontext, parsed, &type);
  krb5_keytab own = nullptr;
  if (rc == 0 && keytab == nullptr) {
    rc = krb5_kt_default(kcontext, &own);
    keytab = own;
  }
  if (rc == 0) {
    ServerSignature signature;
    std::shared_ptr<const KeptKeytab> kept;
    if (prepareSignature(pac, length, type, &signature) &&
        (kept = keptKeys(kcontext, keytab)) != nullptr) {
      tryKeptKeys(kcontext, *kept, signature, valid);
    } else {
      rc = tryKeytab(kcontext, keytab, parsed, type, valid);
    }
  }
  if (own != nullptr) krb5_kt_close(kcontext, own);
  krb5_pac_free(kcontext, parsed);
  return rc;
}
