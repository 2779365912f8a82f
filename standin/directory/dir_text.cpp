// Text helpers of the stand-in directory: UTF-8 and UTF-16 conversions, case folding and the
// normal form of DNs.
#include "directory/dir_store.h"

namespace kovodir {

// Converts UTF-8 to UTF-16; returns false for malformed or overlong sequences and surrogates.
bool utf8ToUtf16(std::string_view in, std::u16string* out) {
  out->clear();
  size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1F;
      extra = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0F;
      extra = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
      cp = b0 & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (in.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

// Converts UTF-16 to UTF-8; returns false for an unpaired surrogate.
bool utf16ToUtf8(std::u16string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

// Folds one UTF-16 unit to lower case: ASCII and the Latin-1 capitals; returns the unit.
char16_t foldUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  return c;
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldUnit(a[i]) != foldUnit(b[i])) return false;
  }
  return true;
}

// Returns whether every byte of a text is below 0x80.
bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Compares ASCII text unit by unit without converting it; other text is converted first (a
// malformed text compares as the part utf8ToUtf16 converted).
bool equalsIgnoringCase(std::string_view utf8, std::u16string_view b) {
  if (!isAscii(utf8)) {
    std::u16string wide;
    utf8ToUtf16(utf8, &wide);
    return equalsIgnoringCase(std::u16string_view(wide), b);
  }
  if (utf8.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (foldUnit(static_cast<char16_t>(utf8[i])) != foldUnit(b[i])) return false;
  }
  return true;
}

// Returns a DN lower-cased (ASCII), without blanks around unescaped ',', '=' and '+'.
std::string normaliseDn(std::string_view dn) {
  std::string out;
  out.reserve(dn.size());
  bool escaped = false;
  for (size_t i = 0; i < dn.size(); ++i) {
    char c = dn[i];
    if (escaped) {
      out.push_back(c);
      escaped = false;
      continue;
    }
    if (c == '\\') {
      out.push_back(c);
      escaped = true;
      continue;
    }
    if (c == ',' || c == '=' || c == '+') {
      while (!out.empty() && out.back() == ' ' &&
             !(out.size() >= 2 && out[out.size() - 2] == '\\')) {
        out.pop_back();
      }
      out.push_back(c);
      while (i + 1 < dn.size() && dn[i + 1] == ' ') ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t start = 0;
  while (start < out.size() && out[start] == ' ') ++start;
  return out.substr(start);
}

// Returns a UTF-16 text in UTF-8 for the record of calls ("?" for each malformed unit).
std::string printable(std::u16string_view text) {
  std::string out;
  if (utf16ToUtf8(text, &out)) return out;
  out.clear();
  for (char16_t c : text) {
    std::string one;
    out += utf16ToUtf8(std::u16string_view(&c, 1), &one) ? one : "?";
  }
  return out;
}

}  // namespace kovodir
