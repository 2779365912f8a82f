// The stand-in directory's in-memory store: entries loaded from LDIF, the open contexts, the
// configuration values, the DNS host name, the record of calls and traces, and the failures
// tests ask for. One lock guards it all; every SDK function takes it through DirLock.
//
// Both SDK libraries share this store: it lives in libvemsdk_orbk, and libvemzel_orbk reaches
// it through the functions below, which libvemsdk_orbk exports for that.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "directory/dir_record.h"
#include "directory/kovo_directory.h"
#include "platform/vemsdk.h"

#ifndef KOVODIR_INTERNAL
#define KOVODIR_INTERNAL __attribute__((visibility("default")))
#endif

namespace kovodir {

// One attribute of an entry: its LDIF name and its values as stored (UTF-8 text or raw bytes).
struct Attribute {
  std::string name;
  std::vector<std::string> values;
};

// One directory object.
struct Entry {
  std::string dn;        // as written, UTF-8
  std::string normDn;    // lower-cased, without blanks around separators
  std::vector<Attribute> attributes;
  int domain = -1;       // index of the entry of its domain object, -1 outside every domain
};

// A loaded directory.
struct Directory {
  std::vector<Entry> entries;
  std::vector<int> domains;  // entries that are domain objects, in LDIF order
  int defaultNamingContext = -1;
  int domainController = -1;
  // Entries by attribute and string value, both ASCII and lower-cased ("name\0value"), in
  // directory order; made by the first search that can use it.
  bool indexed = false;
  std::unordered_map<std::string, std::vector<int>> stringIndex;
};

// One open context.
struct Context {
  int entry = -1;          // the current object
  bool iterating = false;  // a DDCReadToBuffer iteration is open
};

// Everything the stand-in holds.
struct State {
  std::mutex lock;
  bool initialised = false;
  Directory directory;
  std::string loadError;                  // why the default directory could not be loaded
  std::map<VemContext, Context> contexts;
  VemContext nextContext = 1;
  std::map<std::string, std::string> config;
  bool hostNameSet = false;               // an explicit DNS host name overrides the default
  std::optional<std::string> hostName;
  LineRecord calls;
  std::deque<std::string> traces;
  std::deque<uint32_t> traceAreas;
  std::map<std::string, int32_t> failures;  // function name -> code of its next call
  int64_t allocationsBeforeFailure = -1;    // -1: allocations do not fail
};

// Returns the store, loading the default directory on first use (the caller holds no lock).
KOVODIR_INTERNAL State& state();

// Holds the store's lock and makes sure the default directory was loaded.
struct KOVODIR_INTERNAL DirLock {
  std::unique_lock<std::mutex> guard;
  DirLock();
};

// ---- Store operations (caller holds DirLock) -------------------------------------------------

// Returns the open context, or null when ctx names none.
KOVODIR_INTERNAL Context* findContext(State& s, VemContext ctx);

// Appends one line to the record of calls.
KOVODIR_INTERNAL void recordCall(State& s, std::string_view line);

// Takes the failure a test asked for on the next call of function; returns true with its code.
KOVODIR_INTERNAL bool takeFailure(State& s, const char* function, int32_t* code);

// Returns the DN of an entry, or "(none)".
KOVODIR_INTERNAL std::string entryDn(const State& s, int entry);

// Appends the DN of an entry, or "(none)", to a line.
KOVODIR_INTERNAL void appendEntryDn(const State& s, int entry, std::string* line);

// Returns the attribute of an entry named name (LDIF or directory name, any case), or null.
KOVODIR_INTERNAL const Attribute* findAttribute(const Entry& e, std::u16string_view name);

// Returns the entries, in directory order, with a string value of the named attribute equal to
// an ASCII value ignoring case (the ones a scan with valueMatches would find), or null when the
// name or the value is not plain ASCII and only a scan can tell.
KOVODIR_INTERNAL const std::vector<int>* entriesWithString(State& s, std::u16string_view name,
                                                          std::string_view value);

// Returns the syntax under which an attribute's values are handed out.
KOVODIR_INTERNAL uint32_t attributeSyntax(std::string_view ldifName);

// Returns whether a stored value equals the AVA's value (string values compared ignoring
// case; a string AVA's value is UTF-8 when utf8 is set, else UTF-16).
KOVODIR_INTERNAL bool valueMatches(const std::string& stored, const AVA& ava, bool utf8);

// Converts a stored value into the bytes of the given syntax; false when it has no such form.
KOVODIR_INTERNAL bool valueBytes(const std::string& stored, uint32_t syntax, std::string* out);

// Returns a printable form of an AVA for the record of calls.
KOVODIR_INTERNAL std::string describeAva(const AVA& ava, bool utf8);

// Returns whether an AVA is usable for a search (name, syntax, value).
KOVODIR_INTERNAL bool avaUsable(const AVA* ava);

// Returns whether a DN is the same as or below another (both normalised).
KOVODIR_INTERNAL bool isBelow(const std::string& normDn, const std::string& normBase);

// Returns the entry with a DN (any form), or -1.
KOVODIR_INTERNAL int findEntryByDn(const State& s, std::string_view dn);

// Encodes a SID into its objectSid bytes; false when it is malformed.
KOVODIR_INTERNAL bool encodeSid(const SID* sid, std::string* out);

// Empties the store and loads the defaults: directory, configuration, host name (caller holds
// the lock).
KOVODIR_INTERNAL void loadDefaults(State& s);

// Sets how many allocations succeed before one fails (-1: none fails).
KOVODIR_INTERNAL void setAllocationCountdown(int64_t after);

// Counts one allocation against the failure a test asked for; true when it must fail.
KOVODIR_INTERNAL bool allocationFails();

// Loads LDIF text into a directory; on failure returns false and "source:line: message".
KOVODIR_INTERNAL bool parseLdif(std::string_view text, std::string_view source, Directory* out,
                                std::string* error);

// ---- Text ------------------------------------------------------------------------------------

// Converts UTF-8 to UTF-16; false when it is malformed.
KOVODIR_INTERNAL bool utf8ToUtf16(std::string_view in, std::u16string* out);

// Converts UTF-16 to UTF-8; false when it is malformed (an unpaired surrogate).
KOVODIR_INTERNAL bool utf16ToUtf8(std::u16string_view in, std::string* out);

// Folds one UTF-16 unit to lower case (ASCII and Latin-1).
KOVODIR_INTERNAL char16_t foldUnit(char16_t c);

// Returns whether two UTF-16 texts are equal ignoring case.
KOVODIR_INTERNAL bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);

// Returns whether a UTF-8 text, converted as utf8ToUtf16 converts it, equals a UTF-16 text
// ignoring case.
KOVODIR_INTERNAL bool equalsIgnoringCase(std::string_view utf8, std::u16string_view b);

// Returns whether a text is all ASCII.
KOVODIR_INTERNAL bool isAscii(std::string_view text);

// Returns a DN in the form used to compare DNs.
KOVODIR_INTERNAL std::string normaliseDn(std::string_view dn);

// Returns a UTF-16 text in UTF-8 for the record ("?" for malformed units).
KOVODIR_INTERNAL std::string printable(std::u16string_view text);

}  // namespace kovodir
