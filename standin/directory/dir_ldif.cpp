// LDIF loader of the stand-in directory: content records ("dn:" then "name: value" lines,
// "name:: base64" for binary or non-ASCII values, folded lines that go on after one blank,
// comments from '#', an optional "version: 1" line), then the forest's structure: domains by
// their domainDNS objects, the default naming context (the first domain) and the domain
// controller (the first object whose userAccountControl has SERVER_TRUST_ACCOUNT).
#include <cstdlib>
#include <set>

#include "directory/dir_store.h"

namespace kovodir {
namespace {

inline constexpr uint32_t kServerTrustAccount = 0x2000;

// One logical line: its text with folded lines joined, and the number of its first line.
struct LogicalLine {
  std::string text;
  size_t number = 0;
};

// The position of a parse failure.
struct ParseError {
  size_t line = 0;
  std::string message;
};

// Returns the value of one base64 character, or -1.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 text (padded, no blanks inside); returns false when it is malformed.
bool decodeBase64(std::string_view text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return false;  // data after padding
      v[k] = base64Value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t word = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) |
                          (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out->push_back(static_cast<char>(word >> 16));
    if (padding < 2) out->push_back(static_cast<char>((word >> 8) & 0xFF));
    if (padding < 1) out->push_back(static_cast<char>(word & 0xFF));
  }
  return true;
}

// Splits text into records of logical lines (blank lines end a record, comments dropped);
// returns false with the error on a folded line that continues nothing.
bool splitRecords(std::string_view text, std::vector<std::vector<LogicalLine>>* records,
                  ParseError* error) {
  records->clear();
  std::vector<LogicalLine> current;
  bool inComment = false;
  size_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (!current.empty()) records->push_back(std::move(current));
      current.clear();
      inComment = false;
      if (end == text.size()) break;
      continue;
    }
    if (line[0] == ' ') {
      if (inComment) continue;
      if (current.empty()) {
        *error = {number, "folded line continues no line"};
        return false;
      }
      current.back().text.append(line.substr(1));
    } else if (line[0] == '#') {
      inComment = true;
    } else {
      inComment = false;
      current.push_back({std::string(line), number});
    }
    if (end == text.size()) break;
  }
  if (!current.empty()) records->push_back(std::move(current));
  return true;
}

// Splits "name: value", "name:: base64" into name and value; returns false with the error.
bool parseLine(const LogicalLine& line, std::string* name, std::string* value,
               ParseError* error) {
  const size_t colon = line.text.find(':');
  if (colon == std::string::npos) {
    *error = {line.number, "missing ':' after the attribute name"};
    return false;
  }
  *name = line.text.substr(0, colon);
  if (name->empty()) {
    *error = {line.number, "empty attribute name"};
    return false;
  }
  for (char c : *name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == ';' || c == '.';
    if (!ok) {
      *error = {line.number, "invalid character in attribute name \"" + *name + "\""};
      return false;
    }
  }
  // Options such as ";binary" name the same attribute.
  const size_t option = name->find(';');
  if (option != std::string::npos) name->resize(option);
  size_t at = colon + 1;
  const bool base64 = at < line.text.size() && line.text[at] == ':';
  const bool url = at < line.text.size() && line.text[at] == '<';
  if (base64 || url) ++at;
  while (at < line.text.size() && line.text[at] == ' ') ++at;
  const std::string_view raw = std::string_view(line.text).substr(at);
  if (url) {
    *error = {line.number, "values by URL (\":<\") are not supported"};
    return false;
  }
  if (base64) {
    if (!decodeBase64(raw, value)) {
      *error = {line.number, "invalid base64 value of \"" + *name + "\""};
      return false;
    }
  } else {
    *value = std::string(raw);
  }
  return true;
}

// Returns whether a DN has the form RDN{,RDN}, each RDN "type=value".
bool dnWellFormed(std::string_view dn) {
  if (dn.empty()) return false;
  bool sawEquals = false;
  bool escaped = false;
  size_t componentLength = 0;
  for (char c : dn) {
    if (escaped) {
      escaped = false;
      ++componentLength;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      ++componentLength;
    } else if (c == ',') {
      if (!sawEquals || componentLength == 0) return false;
      sawEquals = false;
      componentLength = 0;
    } else {
      if (c == '=') sawEquals = true;
      ++componentLength;
    }
  }
  return sawEquals && !escaped;
}

// Parses one content record into an entry; returns false with the error.
bool parseRecord(const std::vector<LogicalLine>& record, Entry* entry, ParseError* error) {
  std::string name;
  std::string value;
  if (!parseLine(record[0], &name, &value, error)) return false;
  if (name != "dn" && name != "DN" && name != "dN" && name != "Dn") {
    *error = {record[0].number, "an entry must begin with \"dn:\", found \"" + name + ":\""};
    return false;
  }
  std::u16string check;
  if (!utf8ToUtf16(value, &check)) {
    *error = {record[0].number, "DN is not valid UTF-8"};
    return false;
  }
  if (!dnWellFormed(value)) {
    *error = {record[0].number, "malformed DN \"" + value + "\""};
    return false;
  }
  entry->dn = value;
  entry->normDn = normaliseDn(value);
  for (size_t i = 1; i < record.size(); ++i) {
    if (!parseLine(record[i], &name, &value, error)) return false;
    std::u16string wide;
    utf8ToUtf16(name, &wide);
    if (equalsIgnoringCase(wide, u"changetype")) {
      *error = {record[i].number, "change records are not supported"};
      return false;
    }
    if (equalsIgnoringCase(wide, u"dn")) {
      *error = {record[i].number, "second \"dn:\" in one entry (missing blank line?)"};
      return false;
    }
    Attribute* target = nullptr;
    for (Attribute& a : entry->attributes) {
      std::u16string existing;
      utf8ToUtf16(a.name, &existing);
      if (equalsIgnoringCase(existing, wide)) target = &a;
    }
    if (target == nullptr) {
      entry->attributes.push_back({name, {}});
      target = &entry->attributes.back();
    }
    target->values.push_back(value);
  }
  return true;
}

// Returns whether an entry's objectClass holds the class (any case).
bool hasClass(const Entry& e, std::u16string_view objectClass) {
  const Attribute* a = findAttribute(e, u"objectClass");
  if (a == nullptr) return false;
  for (const std::string& v : a->values) {
    std::u16string wide;
    if (utf8ToUtf16(v, &wide) && equalsIgnoringCase(wide, objectClass)) return true;
  }
  return false;
}

// Fills in the domains, each entry's domain, the default naming context and the DC.
void buildStructure(Directory* d) {
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (hasClass(d->entries[i], u"domainDNS")) d->domains.push_back(static_cast<int>(i));
  }
  for (Entry& e : d->entries) {
    size_t best = 0;
    for (int di : d->domains) {
      const std::string& base = d->entries[di].normDn;
      if (isBelow(e.normDn, base) && base.size() >= best) {
        best = base.size();
        e.domain = di;
      }
    }
  }
  if (!d->domains.empty()) d->defaultNamingContext = d->domains.front();
  for (size_t i = 0; i < d->entries.size() && d->domainController < 0; ++i) {
    const Attribute* uac = findAttribute(d->entries[i], u"userAccountControl");
    if (uac == nullptr || uac->values.empty()) continue;
    const unsigned long long flags = std::strtoull(uac->values[0].c_str(), nullptr, 10);
    if ((flags & kServerTrustAccount) != 0) d->domainController = static_cast<int>(i);
  }
}

}  // namespace

// Loads LDIF text into a directory; returns true, or false with "source:line: message".
bool parseLdif(std::string_view text, std::string_view source, Directory* out,
               std::string* error) {
  Directory d;
  ParseError failure;
  std::vector<std::vector<LogicalLine>> records;
  bool ok = splitRecords(text, &records, &failure);
  std::set<std::string> seen;
  for (size_t r = 0; ok && r < records.size(); ++r) {
    const std::vector<LogicalLine>& record = records[r];
    if (r == 0 && record[0].text.rfind("version:", 0) == 0) {
      std::string name;
      std::string value;
      if (!parseLine(record[0], &name, &value, &failure)) {
        ok = false;
        break;
      }
      if (value != "1") {
        failure = {record[0].number, "unsupported LDIF version \"" + value + "\""};
        ok = false;
        break;
      }
      if (record.size() == 1) continue;
      // "version: 1" directly followed by the first entry.
      std::vector<LogicalLine> rest(record.begin() + 1, record.end());
      records[r] = rest;
    }
    Entry entry;
    if (!parseRecord(records[r], &entry, &failure)) {
      ok = false;
      break;
    }
    if (!seen.insert(entry.normDn).second) {
      failure = {records[r][0].number, "duplicate DN \"" + entry.dn + "\""};
      ok = false;
      break;
    }
    d.entries.push_back(std::move(entry));
  }
  if (!ok) {
    *error = std::string(source) + ":" + std::to_string(failure.line) + ": " + failure.message;
    return false;
  }
  buildStructure(&d);
  *out = std::move(d);
  return true;
}

}  // namespace kovodir
