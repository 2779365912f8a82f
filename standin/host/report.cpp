// How kovohost shows what happened: status words, result codes, SASL outputs, the session's
// attributes and its traces, in plain text for a person.
#include <cstdio>
#include <cstring>
#include <set>

#include "commands.h"
#include "host/kovo_host.h"
#include "ipc/ipc_peer_credential.h"

// Remembers which kinds of raw value have been named.
bool first_mention(const std::string& kind) {
  // The set lives as long as the process and nothing here clears it, so a long explanation printed
  // during one bind is left out of the later ones. No lock guards it, so callers must not use it
  // from two threads at once.
  static std::set<std::string> named;
  // Asking also records: insert reports true only when the kind was new. Call this only when the
  // explanation will really be shown, or it is used up unseen.
  return named.insert(kind).second;
}

// Gives a method id in hex, named the first time it is shown.
std::string method_text(uint32_t id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", id);
  const char* name = id == METHOD_IPC_EXTERNAL ? "IPC External"
                     : id == METHOD_SPNEGO     ? "SPNEGO"
                     : id == METHOD_NTLM       ? "NTLM"
                     : id == METHOD_KERBEROS   ? "Kerberos V5"
                                               : nullptr;
  // The name is tested first, so an id without a name leaves no record and comes out as bare hex
  // every time. The "method " prefix keeps these keys apart from the other kinds in the shared
  // set.
  if (name == nullptr || !first_mention("method " + std::string(hex))) return hex;
  return std::string(hex) + " (the method id of " + name + ")";
}

// Gives security-layer flags in hex, their bits named the first time such flags are shown.
std::string layer_flags_text(uint32_t flags) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", flags);
  // One key covers all flag values, unlike the key per id in method_text: after 0x40 has been
  // explained, a first 0x60 appears as plain hex.
  if (!first_mention("layer flags")) return hex;
  return std::string(hex) + " (security-layer flags: 0x40 confidentiality, 0x20 integrity)";
}

// Prints the host-allocator counts, saying what they count the first time.
void print_host_blocks(const char* indent, uint64_t allocated, uint64_t live, uint64_t badFrees) {
  // The explanation speaks of "this bind", so the caller has to pass the figures of one bind, not
  // the running totals of the allocator.
  std::printf("%shost blocks:   %llu allocated, %llu still live, %llu bad frees%s\n", indent,
              static_cast<unsigned long long>(allocated), static_cast<unsigned long long>(live),
              static_cast<unsigned long long>(badFrees),
              first_mention("host blocks")
                  ? " (blocks of the host's allocator, MAF_Malloc, that the module took during "
                    "this bind; none may stay live or be freed wrongly)"
                  : "");
}

// Prints the closing line of a demo part.
void print_part_end(const char* words, int status, const std::string& shown) {
  // The text in shown is used only on success; status 1 means an unexpected result, and any other
  // non-zero value is reported as something that could not be run.
  if (status == 0) {
    std::printf("\n== %s: %s\n", words, shown.c_str());
  } else {
    std::printf("\n== %s: %s (see above)\n", words,
                status == 1 ? "not everything went as expected" : "not everything could be run");
  }
}

// Counts one bind or login of the demo by its status.
void DemoTally::count(int status) {
  // A bind that could not be run counts neither as run nor as unexpected, so unexpected never
  // exceeds run. Statuses 0, 1 and 2 in turn give run 2, unexpected 1, notRun 1.
  if (status == 2) {
    ++notRun;
    return;
  }
  ++run;
  if (status != 0) ++unexpected;
}

// Spells out the bits of a SASL step status word.
std::string status_text(uint32_t status) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kBits[] = {{KOVO_TRANS_STATUS_SUCCESS, "success"},
               {KOVO_TRANS_STATUS_FAILED, "failure"},
               {KOVO_TRANS_STATUS_FINAL, "final step"},
               {KOVO_TRANS_STATUS_AUTHENTICATED, "authenticated"},
               {KOVO_TRANS_STATUS_INTEGRITY, "integrity layer"},
               {KOVO_TRANS_STATUS_PRIVACY, "confidentiality layer"},
               {KOVO_TRANS_STATUS_NO_ENTRY, "no directory entry"}};
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", status);
  std::string out = hex;
  std::string names;
  // Holds the bits not yet explained: each table entry that matches clears its own, and whatever
  // remains after the loop is reported as unknown bits instead of being dropped.
  uint32_t rest = status;
  for (const auto& b : kBits) {
    if ((status & b.bit) == 0) continue;
    rest &= ~b.bit;
    names += names.empty() ? "" : ", ";
    names += b.name;
  }
  if (rest != 0) names += names.empty() ? "unknown bits" : ", unknown bits";
  // With no bit set there are no names, and the step reads as "0x0 (continue)".
  return out + " (" + (names.empty() ? "continue" : names) + ")";
}

// Gives a result code with its meaning.
std::string result_text(int32_t code) {
  static const struct {
    int32_t code;
    const char* meaning;
  } kCodes[] = {{0, "ok"},
                {-601, "no such directory entry"},
                {-603, "no such value"},
                {-1632, "defective token"},
                {-1633, "message too long"},
                {KOVO_ERR_NO_MEMORY, "allocation failure"},
                {-1636, "security layer not available"},
                {KOVO_ERR_BAD_LENGTH, "malformed or short length"},
                {KOVO_ERR_BAD_ARGUMENT, "bad argument, state or attribute name"},
                {KOVO_ERR_FAILURE, "general failure"},
                {-1652, "invalid SASL state"},
                {KOVO_ERR_NOT_AUTHENTICATED, "session not authenticated"},
                {KOVO_ERR_NO_CONTEXT, "no context record"},
                {KOVO_ERR_AUTHZ_REFUSED, "authorization refused"},
                {KOVO_ERR_NO_ATTRIBUTE, "attribute absent"},
                {-1681, "socket layer gave no credentials"},
                {KOVO_ERR_NOT_SUPPORTED, "mechanism not supported"},
                {-1695, "incorrect login information"}};
  // The number always stays in the text: -601 gives "-601 (no such directory entry)", while a code
  // missing from the table comes back as the number alone.
  std::string out = std::to_string(code);
  for (const auto& c : kCodes) {
    if (c.code == code) return out + " (" + c.meaning + ")";
  }
  return out;
}

// Prints a SASL step's output: a LoginMethodList decoded, anything else as its length.
void print_output(const char* indent, uint32_t length, const void* output) {
  if (output == nullptr || length == 0) {
    std::printf("%soutput:  none\n", indent);
    return;
  }
  // The length is the only thing that selects the decoded form; an output of any other size is
  // shown as a byte count.
  if (length == sizeof(LoginMethodList)) {
    LoginMethodList list;
    // Copied into a local because a void pointer promises no alignment for the structure.
    std::memcpy(&list, output, sizeof list);
    // Only the first entry is printed, whatever count says.
    const LoginMethodEntry& e = list.entries[0];
    if (first_mention("LoginMethodList")) {
      std::printf("%soutput:  LoginMethodList (the methods the client authenticated with, for the "
                  "host's login-sequence search), count %u, entry {type %u, method id %s, "
                  "reserved %u, %u, %u}\n",
                  indent, list.count, e.type, method_text(e.methodId).c_str(), e.reserved[0],
                  e.reserved[1], e.reserved[2]);
    } else {
      std::printf("%soutput:  LoginMethodList, count %u, entry {%u, %s, %u, %u, %u}\n", indent,
                  list.count, e.type, method_text(e.methodId).c_str(), e.reserved[0],
                  e.reserved[1], e.reserved[2]);
    }
    return;
  }
  std::printf("%soutput:  %u bytes\n", indent, length);
}

// Prints the attributes a SASL mechanism stores in the session.
void print_session_attributes(const char* indent, uint32_t kovoID) {
  std::printf("%ssession %u attributes:\n", indent, kovoID);
  std::vector<uint32_t> numbers = kovo_host::attribute_numbers(kovoID);
  if (numbers.empty()) std::printf("%s  (none)\n", indent);
  for (uint32_t n : numbers) {
    // The dereference relies on the number having just been listed for this session; nothing may
    // remove attributes or discard the session while this loop runs.
    kovo_host::Bytes v = *kovo_host::attribute(kovoID, n);
    if (n == KOVO_ATTR_USER_DN) {
      // Halving turns bytes into UTF-16 units, and an odd last byte is left out. A 10-byte value
      // gives 5 units: four of text and the terminator, at which the conversion stops, while the
      // line still reports 10 bytes.
      std::vector<char16_t> text(v.size() / 2);
      std::memcpy(text.data(), v.data(), text.size() * 2);
      std::printf("%s  1  user DN          %s  (%zu bytes with terminator)\n", indent,
                  kovo_host::utf16_to_utf8(text).c_str(), v.size());
    } else if (n == KOVO_ATTR_USER_CREDENTIAL && v.size() == sizeof(IpcPeerCredential)) {
      IpcPeerCredential c;
      std::memcpy(&c, v.data(), sizeof c);
      std::printf("%s  6  user credential  magic 0x%08X%s, connection 0x%llX, pid %u, uid %u, gid %u\n",
                  indent, c.magic,
                  first_mention("credential magic") ? " (\"IPC\\0\", the mark of a peer credential)" : "",
                  static_cast<unsigned long long>(c.socket), c.ids.pid, c.ids.uid, c.ids.gid);
    } else if (n == KOVO_ATTR_USER_IDENTITY_NUMBER && v.size() == 4) {
      uint32_t state;
      // Reads the four bytes in the machine's own byte order; the size test in the condition keeps
      // the copy within the value.
      std::memcpy(&state, v.data(), 4);
      const char* meaning = state == KOVO_LOGIN_STATE_AUTHENTICATED ? " (authenticated)"
                            : state == KOVO_LOGIN_STATE_COMPLETE    ? " (login complete)"
                                                                    : "";
      std::printf("%s  7  login state      %u%s\n", indent, state, meaning);
    } else if (n == KOVO_ATTR_LOGIN_SEQUENCE && v.size() == KOVO_LOGIN_SEQUENCE_SIZE &&
               std::memcmp(v.data(), "KOVOLSEQ", 8) == 0) {
      LoginMethodEntry e;
      // The entry is read from offset 16, which is done only after both the full size and the
      // leading eight-byte mark have matched.
      std::memcpy(&e, v.data() + 16, sizeof e);
      std::printf("%s  11 login sequence   %zu bytes, the host's sequence for method %s\n",
                  indent, v.size(), method_text(e.methodId).c_str());
    } else {
      // Known attributes whose size or mark did not match also end up here, so an odd value is
      // still listed, by number and size, instead of being decoded wrongly.
      std::printf("%s  %-2u (%zu bytes)\n", indent, n, v.size());
    }
  }
}

// Prints a session's traces.
void print_session_traces(const char* indent, uint32_t kovoID) {
  std::printf("%straces:\n", indent);
  std::string deeper = std::string(indent) + "  ";
  // A kovoID of 0 prints the traces of all sessions.
  kovo_host::print_traces(stdout, kovoID, deeper.c_str());
}

// Prints a heading and a rule under it.
void print_heading(const std::string& text) {
  // The rule is as long as the heading in bytes, so it lines up for plain ASCII text.
  std::printf("\n%s\n%s\n", text.c_str(), std::string(text.size(), '-').c_str());
}
