// Directory configuration values, the server's DNS host name, and UTF-8 to UTF-16 conversion.
#include <cstring>

#include "directory/zel_common.h"

using namespace kovodir;

namespace {

// Returns a heap copy of text (vem_alloc, so free releases it too), or null.
char* heapCopy(const std::string& text) {
  auto* copy = static_cast<char*>(vem_alloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// Returns a heap copy of a configuration value, or null.
char* vem_zel_read_config_key_copy(const char* key) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_read_config_key_copy", &code)) return nullptr;
  std::string line = std::string("vem_zel_read_config_key_copy key=") + (key ? key : "(null)");
  auto it = key == nullptr ? s.config.end() : s.config.find(key);
  char* copy = it == s.config.end() ? nullptr : heapCopy(it->second);
  recordCall(s, line + " -> " + (copy != nullptr ? it->second : std::string("null")));
  return copy;
}

// Returns a heap copy of the DNS host name (set explicitly, else the domain controller's
// dNSHostName), or null.
char* vem_zel_get_dns_host_name_copy() {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "vem_zel_get_dns_host_name_copy", &code)) return nullptr;
  std::optional<std::string> name = s.hostName;
  if (!s.hostNameSet && s.directory.domainController >= 0) {
    const Attribute* a =
        findAttribute(s.directory.entries[s.directory.domainController], u"dNSHostName");
    if (a != nullptr && !a->values.empty()) name = a->values[0];
  }
  char* copy = name ? heapCopy(*name) : nullptr;
  recordCall(s, "vem_zel_get_dns_host_name_copy -> " + (copy != nullptr ? *name : "null"));
  return copy;
}

// Converts NUL-terminated UTF-8 into a UTF-16 buffer of outBytes bytes with its terminator;
// returns 0, -649 (nothing written), -641 or -642.
int32_t vem_zel_utf8s_to_unicodeStr(char16_t* out, const char* utf8, uint32_t outBytes) {
  if (out == nullptr || utf8 == nullptr) return KOVODIR_ERR_BAD_ARGUMENT;
  std::u16string wide;
  if (!utf8ToUtf16(utf8, &wide)) return KOVODIR_ERR_BAD_TEXT;
  if ((wide.size() + 1) * 2 > outBytes) return VEM_ERR_BUFFER_TOO_SMALL;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * 2);
  return 0;
}
