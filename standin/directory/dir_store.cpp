// The stand-in directory's store: its one instance, the default directory (a file named by
// KOVO_DIRECTORY_LDIF, else the built-in sample), the defaults from the environment, and the
// helpers that the SDK functions share to find objects, attributes and values.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "directory/dir_store.h"

namespace kovodir {

extern const unsigned char kSampleLdif[];
extern const size_t kSampleLdifSize;

namespace {

// LDIF names of attributes whose directory names LDIF cannot write.
struct AttributeAlias {
  const char* ldifName;
  const char16_t* directoryName;
};
constexpr AttributeAlias kAliases[] = {
    {"tevMethodIdentifier", u"TEV:Method Identifier"},
};

// Attributes handed out as integers and as octet strings; all others are strings.
constexpr const char16_t* kIntegerAttributes[] = {u"uidNumber", u"gidNumber",
                                                  u"userAccountControl", u"primaryGroupID"};
constexpr const char16_t* kOctetAttributes[] = {u"objectSid", u"objectGUID",
                                                u"tevMethodIdentifier"};

std::atomic<int64_t> allocationCountdown{-1};

// Returns the LDIF name as UTF-16.
std::u16string wide(std::string_view text) {
  std::u16string out;
  utf8ToUtf16(text, &out);
  return out;
}

// Parses a decimal integer (optionally signed) that fills the whole text; false otherwise.
bool parseInteger(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

// Reads a whole file; false when it cannot be read.
bool readFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return true;
}

// Loads the configuration values of KOVO_DIRECTORY_CONFIG ("key=value" items).
void loadConfigFromEnvironment(State& s) {
  const char* text = std::getenv("KOVO_DIRECTORY_CONFIG");
  if (text == nullptr) return;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find_first_of(";\n");
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view item = rest.substr(0, end);
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    s.config[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
  }
}

}  // namespace

// Loads the defaults into a fresh store (caller holds the lock).
void loadDefaults(State& s) {
  s.directory = Directory{};
  s.loadError.clear();
  s.contexts.clear();
  s.config.clear();
  s.hostNameSet = false;
  s.hostName.reset();
  clearRecord(&s.calls);
  s.traces.clear();
  s.traceAreas.clear();
  s.failures.clear();
  allocationCountdown = -1;
  const char* path = std::getenv("KOVO_DIRECTORY_LDIF");
  std::string error;
  if (path != nullptr && *path != '\0') {
    std::string text;
    if (!readFile(path, &text)) {
      error = std::string(path) + ": cannot be read";
    } else {
      parseLdif(text, path, &s.directory, &error);
    }
  } else {
    const std::string_view sample(reinterpret_cast<const char*>(kSampleLdif), kSampleLdifSize);
    parseLdif(sample, "sample.ldif", &s.directory, &error);
  }
  if (!error.empty()) {
    s.loadError = error;
    std::fprintf(stderr, "kovo directory: %s\n", error.c_str());
  }
  loadConfigFromEnvironment(s);
  if (const char* host = std::getenv("KOVO_DIRECTORY_DNS_HOST_NAME"); host != nullptr) {
    s.hostNameSet = true;
    s.hostName = host;
  }
  s.initialised = true;
}

// Returns the one store. It is never destroyed, so that modules unloaded at process exit may
// still call the SDK.
State& state() {
  static State* instance = new State;
  return *instance;
}

// Takes the lock and loads the defaults on first use.
DirLock::DirLock() : guard(state().lock) {
  if (!state().initialised) loadDefaults(state());
}

// Returns the open context named ctx, or null.
Context* findContext(State& s, VemContext ctx) {
  auto it = s.contexts.find(ctx);
  return it == s.contexts.end() ? nullptr : &it->second;
}

// Appends one line to the record of calls, forgetting the oldest beyond its bounds.
void recordCall(State& s, std::string_view line) { recordLine(&s.calls, line); }

// Takes the failure asked for on the next call of function; true with its code.
bool takeFailure(State& s, const char* function, int32_t* code) {
  if (s.failures.empty()) return false;
  auto it = s.failures.find(function);
  if (it == s.failures.end()) return false;
  *code = it->second;
  s.failures.erase(it);
  recordCall(s, std::string(function) + " -> " + std::to_string(*code) + " (failure asked)");
  return true;
}

std::string entryDn(const State& s, int entry) {
  if (entry < 0 || static_cast<size_t>(entry) >= s.directory.entries.size()) return "(none)";
  return s.directory.entries[entry].dn;
}

void appendEntryDn(const State& s, int entry, std::string* line) {
  if (entry < 0 || static_cast<size_t>(entry) >= s.directory.entries.size()) {
    line->append("(none)");
  } else {
    line->append(s.directory.entries[entry].dn);
  }
}

// Returns the attribute of e named by its LDIF or directory name (any case), or null.
const Attribute* findAttribute(const Entry& e, std::u16string_view name) {
  std::u16string alias;
  std::u16string_view ldifName = name;
  for (const AttributeAlias& a : kAliases) {
    if (equalsIgnoringCase(name, std::u16string_view(a.directoryName))) {
      alias = wide(a.ldifName);
      ldifName = alias;
    }
  }
  for (const Attribute& a : e.attributes) {
    if (equalsIgnoringCase(std::string_view(a.name), ldifName)) return &a;
  }
  return nullptr;
}

// Appends ASCII text lower-cased to a key.
static void appendLower(std::string* key, std::string_view text) {
  for (char c : text) key->push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
}

// Makes the index of ASCII string values on first use, then looks the pair up in it.
const std::vector<int>* entriesWithString(State& s, std::u16string_view name,
                                          std::string_view value) {
  static const std::vector<int> kNone;
  for (const AttributeAlias& a : kAliases) {
    if (equalsIgnoringCase(name, std::u16string_view(a.directoryName))) return nullptr;
  }
  std::string key;
  key.reserve(name.size() + value.size() + 1);
  for (char16_t c : name) {
    if (c >= 0x80) return nullptr;
    key.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 0x20 : c));
  }
  if (!isAscii(value)) return nullptr;
  key.push_back('\0');
  appendLower(&key, value);
  Directory& d = s.directory;
  if (!d.indexed) {
    for (size_t i = 0; i < d.entries.size(); ++i) {
      for (const Attribute& a : d.entries[i].attributes) {
        if (!isAscii(a.name)) continue;
        for (const std::string& v : a.values) {
          if (!isAscii(v)) continue;
          std::string entryKey;
          appendLower(&entryKey, a.name);
          entryKey.push_back('\0');
          appendLower(&entryKey, v);
          std::vector<int>& list = d.stringIndex[entryKey];
          if (list.empty() || list.back() != static_cast<int>(i)) list.push_back(static_cast<int>(i));
        }
      }
    }
    d.indexed = true;
  }
  auto it = d.stringIndex.find(key);
  return it == d.stringIndex.end() ? &kNone : &it->second;
}

uint32_t attributeSyntax(std::string_view ldifName) {
  const std::u16string name = wide(ldifName);
  for (const char16_t* a : kIntegerAttributes) {
    if (equalsIgnoringCase(name, a)) return VEM_SYNTAX_INTEGER;
  }
  for (const char16_t* a : kOctetAttributes) {
    if (equalsIgnoringCase(name, a)) return VEM_SYNTAX_OCTETS;
  }
  return VEM_SYNTAX_STRING;
}

// Returns whether an AVA names an attribute, has a known syntax and a readable value.
bool avaUsable(const AVA* ava) {
  if (ava == nullptr || ava->name == nullptr) return false;
  if (ava->syntax != VEM_SYNTAX_STRING && ava->syntax != VEM_SYNTAX_INTEGER &&
      ava->syntax != VEM_SYNTAX_OCTETS) {
    return false;
  }
  return ava->value != nullptr || ava->valueLength == 0;
}

// Returns the UTF-16 text of a string AVA's value (UTF-8 when utf8); false when malformed.
static bool avaText(const AVA& ava, bool utf8, std::u16string* out) {
  const char* bytes = static_cast<const char*>(ava.value);
  if (utf8) return utf8ToUtf16(std::string_view(bytes, ava.valueLength), out);
  if (ava.valueLength % 2 != 0) return false;
  out->resize(ava.valueLength / 2);
  if (ava.valueLength != 0) std::memcpy(out->data(), bytes, ava.valueLength);
  return true;
}

// Returns whether a stored value equals the AVA's value.
bool valueMatches(const std::string& stored, const AVA& ava, bool utf8) {
  switch (ava.syntax) {
    case VEM_SYNTAX_STRING: {
      // ASCII on both sides compares without converting either.
      const std::string_view bytes(static_cast<const char*>(ava.value), ava.valueLength);
      if (utf8 && isAscii(stored) && isAscii(bytes)) {
        if (stored.size() != bytes.size()) return false;
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (foldUnit(static_cast<char16_t>(stored[i])) != foldUnit(static_cast<char16_t>(bytes[i]))) {
            return false;
          }
        }
        return true;
      }
      std::u16string needle;
      std::u16string hay;
      return avaText(ava, utf8, &needle) && utf8ToUtf16(stored, &hay) &&
             equalsIgnoringCase(needle, hay);
    }
    case VEM_SYNTAX_INTEGER: {
      int64_t number = 0;
      if (!parseInteger(stored, &number)) return false;
      if (ava.valueLength == 4) {
        uint32_t needle = 0;
        std::memcpy(&needle, ava.value, 4);
        return static_cast<uint32_t>(number) == needle;
      }
      if (ava.valueLength == 8) {
        uint64_t needle = 0;
        std::memcpy(&needle, ava.value, 8);
        return static_cast<uint64_t>(number) == needle;
      }
      return false;
    }
    case VEM_SYNTAX_OCTETS:
      return stored.size() == ava.valueLength &&
             (ava.valueLength == 0 || std::memcmp(stored.data(), ava.value, ava.valueLength) == 0);
    default:
      return false;
  }
}

// Converts a stored value into the bytes of a syntax; false when it has no such form.
bool valueBytes(const std::string& stored, uint32_t syntax, std::string* out) {
  switch (syntax) {
    case VEM_SYNTAX_STRING: {
      std::u16string text;
      if (!utf8ToUtf16(stored, &text)) return false;
      out->assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      return true;
    }
    case VEM_SYNTAX_INTEGER: {
      int64_t number = 0;
      if (!parseInteger(stored, &number)) return false;
      const uint32_t value = static_cast<uint32_t>(number);
      out->assign(reinterpret_cast<const char*>(&value), 4);
      return true;
    }
    case VEM_SYNTAX_OCTETS:
      *out = stored;
      return true;
    default:
      return false;
  }
}

// Returns "name=value" of an AVA for the record (text, decimal number or 0x hex bytes).
std::string describeAva(const AVA& ava, bool utf8) {
  std::string out = ava.name != nullptr ? printable(ava.name) : std::string("(null)");
  out += '=';
  if (!avaUsable(&ava)) return out + "(unusable)";
  if (ava.syntax == VEM_SYNTAX_STRING) {
    std::u16string text;
    if (avaText(ava, utf8, &text)) return out + printable(text);
    return out + "(malformed)";
  }
  if (ava.syntax == VEM_SYNTAX_INTEGER && ava.valueLength == 4) {
    uint32_t v = 0;
    std::memcpy(&v, ava.value, 4);
    return out + std::to_string(v);
  }
  out += "0x";
  const auto* bytes = static_cast<const unsigned char*>(ava.value);
  for (uint32_t i = 0; i < ava.valueLength; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
  }
  return out;
}

// Returns whether normDn is normBase or below it.
bool isBelow(const std::string& normDn, const std::string& normBase) {
  if (normDn == normBase) return true;
  return normDn.size() > normBase.size() + 1 &&
         normDn.compare(normDn.size() - normBase.size(), normBase.size(), normBase) == 0 &&
         normDn[normDn.size() - normBase.size() - 1] == ',';
}

// Returns the entry whose DN equals dn (any form), or -1.
int findEntryByDn(const State& s, std::string_view dn) {
  const std::string norm = normaliseDn(dn);
  for (size_t i = 0; i < s.directory.entries.size(); ++i) {
    if (s.directory.entries[i].normDn == norm) return static_cast<int>(i);
  }
  return -1;
}

// Encodes a SID as objectSid bytes (sub-authorities little-endian); false when malformed.
bool encodeSid(const SID* sid, std::string* out) {
  if (sid == nullptr || sid->SubAuthorityCount > SID_MAX_SUB_AUTHORITIES) return false;
  out->assign(reinterpret_cast<const char*>(sid), SID_HEADER_SIZE);
  for (uint8_t i = 0; i < sid->SubAuthorityCount; ++i) {
    const uint32_t v = sid->SubAuthority[i];
    const char le[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                        static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out->append(le, 4);
  }
  return true;
}

// Counts one allocation against the failure asked for; true when this one must fail.
bool allocationFails() {
  int64_t current = allocationCountdown.load();
  while (current >= 0) {
    const int64_t next = current == 0 ? -1 : current - 1;
    if (allocationCountdown.compare_exchange_weak(current, next)) return current == 0;
  }
  return false;
}

// Sets the countdown of allocations before one fails.
void setAllocationCountdown(int64_t after) { allocationCountdown = after < 0 ? -1 : after; }

}  // namespace kovodir
