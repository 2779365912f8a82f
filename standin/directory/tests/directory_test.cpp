// Tests of the stand-in directory: LDIF loading and its errors, the sample directory's
// searches, reads and moves, the -601/-603/-649 answers, SIDs, and the record of calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "directory/dir_record.h"
#include "directory/kovo_directory.h"
#include "platform/vemsdk.h"

namespace {

// Returns a UTF-16 text as UTF-8 (ASCII only in these tests).
std::string narrow(const char16_t* text, size_t units) {
  std::string out;
  // The cast drops the high byte, so only ASCII survives. The count is in UTF-16 units, which is
  // why callers halve the byte sizes the SDK returns.
  for (size_t i = 0; i < units; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// Returns whether some recorded call contains every one of the parts.
bool recorded(std::initializer_list<const char*> parts) {
  for (size_t i = 0; i < kovo_directory_call_count(); ++i) {
    const std::string line = kovo_directory_call(i);
    bool all = true;
    // The flag is and-ed across the parts, so they must all occur in one recorded line. Their
    // order within that line is not checked.
    for (const char* p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// A fresh sample directory with one open context.
class SampleDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the context is opened, so the context belongs to the fresh sample
    // data and the counts start from a known state.
    kovo_directory_reset();
    ASSERT_EQ(vem_zel_create_context(42, &ctx), 0);
  }
  void TearDown() override {
    vem_zel_free_context(&ctx);
    // Only the fixture's own context is freed here, so a test that opens another and forgets to
    // free it fails at this check.
    EXPECT_EQ(kovo_directory_open_contexts(), 0u);
    kovo_directory_reset();
  }

  // Returns the DN of the context's object, or the SDK code as text.
  std::string dn() {
    char16_t buffer[257];
    // The size is in bytes and goes both ways: 514 of room in, the DN's length without a
    // terminator out. "DC=kovo,DC=test" has 15 characters and gives 30, hence the halving below.
    uint32_t size = sizeof buffer;
    const int32_t rc = vem_zel_get_context_dn(ctx, buffer, &size, 0);
    // Turning the code into text lets a comparison with an expected DN fail with the code visible,
    // without a separate check at each call.
    if (rc != 0) return "rc " + std::to_string(rc);
    return narrow(buffer, size / 2);
  }

  VemContext ctx = VEM_NO_CONTEXT;
};

// A string AVA with a UTF-8 value (vem_zel_resolve_ava_utf8).
AVA utf8Ava(const char16_t* name, const char* value) {
  AVA a{};
  a.syntax = VEM_SYNTAX_STRING;
  // The AVA only borrows the name and value pointers, so the caller's text must outlive every call
  // that uses it.
  a.name = name;
  // The cast is needed because the same field is the destination in reads, where the SDK writes
  // through it. As a search value the text is only input.
  a.value = const_cast<char*>(value);
  a.valueLength = static_cast<uint32_t>(std::strlen(value));
  return a;
}

// A string AVA with a UTF-16 value.
AVA wideAva(const char16_t* name, const std::u16string& value) {
  AVA a{};
  a.syntax = VEM_SYNTAX_STRING;
  a.name = name;
  a.value = const_cast<char16_t*>(value.data());
  a.valueLength = static_cast<uint32_t>(value.size() * 2);
  return a;
}

// An integer AVA.
AVA intAva(const char16_t* name, const uint32_t* value) {
  AVA a{};
  a.syntax = VEM_SYNTAX_INTEGER;
  a.name = name;
  // Points at the caller's number rather than holding it. The same AVA can therefore serve as a
  // search value or as the place a read stores its result.
  a.value = const_cast<uint32_t*>(value);
  a.valueLength = 4;
  return a;
}

// ---- LDIF ------------------------------------------------------------------------------------

struct LdifCase {
  // Input given to the loader whole; the line numbers in the expected message count from 1 at its
  // start.
  const char* text;
  const char* where;    // "ldif:<line>:"
  const char* message;  // part of the message
};

TEST(DirectoryLdif, MalformedTextNamesTheLine) {
  const LdifCase cases[] = {
      {"dn: DC=a\nno colon here\n", "ldif:2:", "missing ':'"},
      {" folded\n", "ldif:1:", "folded line"},
      {"dn: DC=a\nobjectSid:: AQ=A\n", "ldif:2:", "invalid base64"},
      {"dn: DC=a\nobjectSid:: AQID\n  A\n", "ldif:2:", "invalid base64"},
      {"objectClass: top\n", "ldif:1:", "must begin with \"dn:\""},
      {"dn: DC=a\n\ndn: dc=A\n", "ldif:3:", "duplicate DN"},
      {"dn: nonsense\n", "ldif:1:", "malformed DN"},
      {"version: 2\n\ndn: DC=a\n", "ldif:1:", "unsupported LDIF version"},
      {"# one\n# two\n  still a comment\n\ndn: DC=a\ncn:: ###\n", "ldif:6:", "invalid base64"},
      {"dn: DC=a\ncn: a\ndn: DC=b\n", "ldif:3:", "second \"dn:\""},
      {"dn: DC=a\nphoto:< file:///etc/passwd\n", "ldif:2:", "URL"},
      {"dn: DC=a\nchangetype: add\n", "ldif:2:", "change records"},
      {"dn: DC=a\nbad name: x\n", "ldif:2:", "invalid character"},
  };
  for (const LdifCase& c : cases) {
    char error[256] = "";
    EXPECT_EQ(kovo_directory_load_text(c.text, error, sizeof error), -1) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message must begin with the line reference.
    EXPECT_EQ(std::string(error).rfind(c.where, 0), 0u) << c.text << " -> " << error;
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.text << " -> " << error;
  }
  // A failed load leaves the directory as it was.
  kovo_directory_reset();
  // The error buffer is optional: with a null pointer and size 0 the failure is still reported
  // through the return value.
  EXPECT_EQ(kovo_directory_load_text("junk\n", nullptr, 0), -1);
  VemContext ctx = VEM_NO_CONTEXT;
  ASSERT_EQ(vem_zel_create_context(1, &ctx), 0);
  // The domain controller exists in the sample data, so finding it shows that the failed load did
  // not replace or empty the directory.
  EXPECT_EQ(vem_zel_resolve_to_domain_controller_dn(ctx), 0);
  vem_zel_free_context(&ctx);
}

TEST(DirectoryLdif, MalformedFileFromTheEnvironmentIsReported) {
  const std::string path = ::testing::TempDir() + "kovodir_malformed.ldif";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("dn: DC=x,DC=test\nobjectClass: domainDNS\n\ndn: CN=u,DC=x,DC=test\nuid 7\n", f);
  std::fclose(f);
  // The variable is read during the reset, so it must be set before that call. It is removed right
  // after, so that later resets in this process load the sample again.
  setenv("KOVO_DIRECTORY_LDIF", path.c_str(), 1);
  kovo_directory_reset();
  unsetenv("KOVO_DIRECTORY_LDIF");
  EXPECT_EQ(std::string(kovo_directory_load_error()), path + ":5: missing ':' after the attribute name");
  VemContext ctx = VEM_NO_CONTEXT;
  // While the load error stands no context can be opened, and the handle stays at the "none"
  // value, so there is nothing to free.
  EXPECT_EQ(vem_zel_create_context(1, &ctx), KOVODIR_ERR_UNAVAILABLE);
  EXPECT_EQ(ctx, VEM_NO_CONTEXT);

  char error[256];
  EXPECT_EQ(kovo_directory_load_file(path.c_str(), error, sizeof error), -1);
  EXPECT_EQ(std::string(error), path + ":5: missing ':' after the attribute name");
  std::remove(path.c_str());
  kovo_directory_reset();
  // With the variable gone, the reset loads successfully and clears the earlier error.
  EXPECT_EQ(std::string(kovo_directory_load_error()), "");
}

TEST(DirectoryLdif, FoldedBase64AndCommentsLoad) {
  // objectSid S-1-5-21-1-2-3-1104, base64 folded over two lines; a CRLF line; a comment.
  const char* text =
      "version: 1\n"
      "dn: DC=x,DC=test\n"
      "objectClass: domainDNS\n"
      "\n"
      "# a user\n"
      "dn: CN=u,\n"
      " DC=x,DC=test\r\n"
      "sAMAccountName: u\n"
      "objectSid:: AQUAAAAAAAUVAAAAAQAAAAIAAAAD\n"
      " AAAAUAQAAA==\n";
  char error[256];
  // Unfolding removes the line break and exactly one leading space, so the DN becomes
  // "CN=u,DC=x,DC=test". The base64 must be joined before decoding: its first line holds 21 bytes
  // and its second 7.
  ASSERT_EQ(kovo_directory_load_text(text, error, sizeof error), 0) << error;
  VemContext ctx = VEM_NO_CONTEXT;
  ASSERT_EQ(vem_zel_create_context(1, &ctx), 0);
  AVA name = utf8Ava(u"sAMAccountName", "u");
  ASSERT_EQ(vem_zel_resolve_ava_utf8(ctx, &name), 0);
  // A SID takes 8 bytes plus 4 for each sub-authority, so five of them need 28.
  uint8_t sid[28];
  AVA read{};
  read.syntax = VEM_SYNTAX_OCTETS;
  read.name = u"objectSid";
  read.value = sid;
  // On input this is the room in the buffer; after the read it is the number of bytes stored.
  read.valueLength = sizeof sid;
  ASSERT_EQ(vem_zel_read_ava(ctx, &read), 0);
  ASSERT_EQ(read.valueLength, 28u);
  SID* decoded = nullptr;
  ASSERT_EQ(RtlDecodeSid(sid, read.valueLength, &decoded), 0);
  EXPECT_EQ(decoded->SubAuthorityCount, 5);
  EXPECT_EQ(decoded->SubAuthority[0], 21u);
  // The fold falls inside this sub-authority: its first byte ends the first base64 line and the
  // other three begin the next. A wrong join would show here.
  EXPECT_EQ(decoded->SubAuthority[3], 3u);
  EXPECT_EQ(decoded->SubAuthority[4], 1104u);
  RtlFreeSid(decoded);
  vem_zel_free_context(&ctx);
  kovo_directory_reset();
}

// ---- Moves and searches over the sample directory -------------------------------------------

TEST_F(SampleDirectory, DomainsAndNamedObjects) {
  EXPECT_EQ(dn(), "DC=kovo,DC=test");  // a new context starts at the default naming context
  // A domain is found by its short name or its DNS name, in any letter case; the next calls try
  // both forms.
  EXPECT_EQ(vem_zel_resolve_domain_utf8(ctx, "OTHER"), 0);
  EXPECT_EQ(dn(), "DC=other,DC=test");
  EXPECT_EQ(vem_zel_resolve_domain_utf8(ctx, "KOVO.TEST"), 0);
  EXPECT_EQ(dn(), "DC=kovo,DC=test");
  EXPECT_EQ(vem_zel_resolve_domain_utf8(ctx, "other.test"), 0);
  // A failed move leaves the context where it was.
  EXPECT_EQ(vem_zel_resolve_domain_utf8(ctx, "PARTNER.TEST"), VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(dn(), "DC=other,DC=test");
  EXPECT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  // A partial name is completed from the context's position, here the domain root.
  EXPECT_EQ(vem_zel_resolve_name(ctx, u"CN=Security", 0), 0);
  EXPECT_EQ(dn(), "CN=Security,DC=kovo,DC=test");
  // A full DN resolves although the context now stands on CN=Security. Case and spaces after
  // commas are ignored, and the DN comes back in its stored spelling.
  EXPECT_EQ(vem_zel_resolve_name(ctx, u"cn=IPC External, cn=security, dc=KOVO, dc=test", 0), 0);
  EXPECT_EQ(dn(), "CN=IPC External,CN=Security,DC=kovo,DC=test");
  EXPECT_EQ(vem_zel_resolve_name(ctx, u"CN=Nobody", 0), VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(vem_zel_resolve_to_domain_controller_dn(ctx), 0);
  EXPECT_EQ(dn(), "CN=DC1,OU=Domain Controllers,DC=kovo,DC=test");

  // A DN outside ASCII comes out in UTF-16.
  AVA sam = utf8Ava(u"sAMAccountName", "jnunez");
  ASSERT_EQ(vem_zel_resolve_ava_utf8(ctx, &sam), VEM_ERR_NO_SUCH_ENTRY);  // below the DC only
  ASSERT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  ASSERT_EQ(vem_zel_resolve_ava_utf8(ctx, &sam), 0);
  char16_t buffer[257];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(vem_zel_get_context_dn(ctx, buffer, &size, 0), 0);
  // Compared as UTF-16 because narrow() would cut the accented letters down to single bytes.
  EXPECT_EQ(std::u16string(buffer, size / 2),
            u"CN=Jos\u00e9 N\u00fa\u00f1ez,CN=Users,DC=kovo,DC=test");
}

TEST_F(SampleDirectory, SearchesByValue) {
  // sAMAccountName in UTF-8, any case, below the current object only.
  AVA sam = utf8Ava(u"sAMAccountName", "JDOE");
  ASSERT_EQ(vem_zel_resolve_ava_utf8(ctx, &sam), 0);
  EXPECT_EQ(dn(), "CN=John Doe,CN=Users,DC=kovo,DC=test");
  // A successful search moves the context to the object found. Without this step the next search
  // would start below John Doe and fail for the wrong reason.
  ASSERT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  AVA other = utf8Ava(u"sAMAccountName", "ojones");
  EXPECT_EQ(vem_zel_resolve_ava_utf8(ctx, &other), VEM_ERR_NO_SUCH_ENTRY);
  ASSERT_EQ(vem_zel_resolve_domain_utf8(ctx, "OTHER"), 0);
  EXPECT_EQ(vem_zel_resolve_ava_utf8(ctx, &other), 0);
  EXPECT_EQ(dn(), "CN=Olga Jones,CN=Users,DC=other,DC=test");

  // altSecurityIdentities in UTF-16, across the forest from any position.
  ASSERT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  const std::u16string alt = u"Kerberos:partner@PARTNER.TEST";
  AVA altAva = wideAva(u"altSecurityIdentities", alt);
  // A scope of 2 covers the whole subtree but stays below the current domain. The account is in
  // the other domain, so the same AVA succeeds only in the forest-wide search that follows.
  EXPECT_EQ(vem_zel_resolve_ava_ex(ctx, 2, 0, &altAva), VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(vem_zel_forest_resolve_ava(ctx, 0, &altAva), 0);
  EXPECT_EQ(dn(), "CN=Partner,CN=Users,DC=other,DC=test");

  // uidNumber and gidNumber: both must match the one object.
  ASSERT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  const uint32_t uid = 1002;
  const uint32_t gid = 1001;
  const uint32_t wrongGid = 1002;
  AVA u = intAva(u"uidNumber", &uid);
  AVA g = intAva(u"gidNumber", &gid);
  AVA wrong = intAva(u"gidNumber", &wrongGid);
  // The uid alone matches Mary Major, so a search that accepted either value would succeed here.
  // The failure also leaves the context at the root for the next call.
  EXPECT_EQ(vem_zel_resolve_ava2(ctx, 1, &u, &wrong), VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(vem_zel_resolve_ava2(ctx, 1, &u, &g), 0);
  EXPECT_EQ(dn(), "CN=Mary Major,CN=Users,DC=kovo,DC=test");

  // The method object: an octet string one level below the security container.
  ASSERT_EQ(vem_zel_resolve_name(ctx, u"CN=Security", 0), 0);
  uint8_t method[5] = {4, 0xB4, 0x02, 0, 0};
  AVA m{};
  m.syntax = VEM_SYNTAX_OCTETS;
  m.name = u"TEV:Method Identifier";
  m.value = method;
  m.valueLength = sizeof method;
  EXPECT_EQ(vem_zel_resolve_ava_ex(ctx, 1, 0x20, &m), 0);
  EXPECT_EQ(dn(), "CN=Kerberos V5,CN=Security,DC=kovo,DC=test");

  // The base tells apart the two searches for this name: the one from the first domain failed, and
  // only the one based in the other domain may show 0.
  EXPECT_TRUE(recorded({"vem_zel_resolve_ava_utf8", "base=DC=other,DC=test",
                        "sAMAccountName=ojones", "-> 0"}));
  EXPECT_TRUE(recorded({"vem_zel_resolve_ava2", "uidNumber=1002", "gidNumber=1002", "-> -601"}));
}

TEST_F(SampleDirectory, GuestThroughTheDomainSid) {
  // The domain SID from the default naming context's objectSid, then RID 501.
  uint8_t bytes[28];
  AVA read{};
  read.syntax = VEM_SYNTAX_OCTETS;
  read.name = u"objectSid";
  read.value = bytes;
  // Deliberately too small. The failed read reports the length it needs: 24 bytes, which is 8 plus
  // four sub-authorities of 4 bytes.
  read.valueLength = 8;
  EXPECT_EQ(vem_zel_read_ava(ctx, &read), VEM_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(read.valueLength, 24u);
  read.valueLength = sizeof bytes;
  ASSERT_EQ(vem_zel_read_ava(ctx, &read), 0);
  SID* domain = nullptr;
  ASSERT_EQ(RtlDecodeSid(bytes, read.valueLength, &domain), 0);
  const uint32_t length = RtlLengthSid(domain);
  ASSERT_EQ(length, 24u);
  // Four extra bytes make room for one more sub-authority. The block comes from vem_alloc and is
  // released with RtlFreeSid, like the decoded SID it is copied from.
  auto* guest = static_cast<SID*>(vem_alloc(length + 4));
  std::memcpy(guest, domain, length);
  // The old count is the index of the new slot: with 4 sub-authorities, 501 goes to index 4 and
  // the count becomes 5.
  guest->SubAuthority[guest->SubAuthorityCount++] = 501;
  EXPECT_EQ(vem_zel_resolve_sid(ctx, guest), 0);
  EXPECT_EQ(dn(), "CN=Guest,CN=Users,DC=kovo,DC=test");

  uint8_t* encoding = nullptr;
  uint32_t encodingLength = 0;
  ASSERT_EQ(RtlEncodeSid(guest, &encoding, &encodingLength), 0);
  // The context stands on Guest after the SID lookup, so it returns to the root before the subtree
  // search by raw bytes.
  ASSERT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  AVA byObjectSid{};
  byObjectSid.syntax = VEM_SYNTAX_OCTETS;
  byObjectSid.name = u"objectSid";
  byObjectSid.value = encoding;
  byObjectSid.valueLength = encodingLength;
  EXPECT_EQ(vem_zel_resolve_ava_ex(ctx, 2, 0, &byObjectSid), 0);
  EXPECT_EQ(dn(), "CN=Guest,CN=Users,DC=kovo,DC=test");
  vem_free(encoding);
  RtlFreeSid(guest);
  RtlFreeSid(domain);

  // An attribute the object lacks.
  ASSERT_EQ(vem_zel_resolve_to_default_naming_context(ctx), 0);
  uint32_t number = 0;
  AVA missing = intAva(u"uidNumber", &number);
  EXPECT_EQ(vem_zel_read_ava(ctx, &missing), VEM_ERR_NO_MORE_VALUES);
}

TEST(DirectorySid, MalformedEncodingsAreRefused) {
  // Starts as a non-null junk value, so the null check after the first call proves that a failed
  // decode clears the output.
  SID* sid = reinterpret_cast<SID*>(1);
  const uint8_t shortOne[] = {1, 1, 0, 0, 0, 0, 0, 5};           // says 1 sub-authority, has 0
  const uint8_t badRevision[] = {2, 0, 0, 0, 0, 0, 0, 5};
  // Has all the bytes its 16 sub-authorities need, 72 in total, so only the limit of 15 can refuse
  // it.
  const uint8_t tooMany[8 + 4 * 16] = {1, 16};
  EXPECT_EQ(RtlDecodeSid(shortOne, sizeof shortOne, &sid), KOVODIR_ERR_BAD_SID);
  EXPECT_EQ(sid, nullptr);
  EXPECT_EQ(RtlDecodeSid(badRevision, sizeof badRevision, &sid), KOVODIR_ERR_BAD_SID);
  EXPECT_EQ(RtlDecodeSid(tooMany, sizeof tooMany, &sid), KOVODIR_ERR_BAD_SID);
  // Four bytes are fewer than the fixed 8-byte header, so the length must be checked before the
  // count is used.
  EXPECT_EQ(RtlDecodeSid(shortOne, 4, &sid), KOVODIR_ERR_BAD_SID);
}

// ---- DN buffers, reads into a buffer, configuration -------------------------------------------

TEST_F(SampleDirectory, DnBufferRoom) {
  ASSERT_EQ(vem_zel_resolve_to_domain_controller_dn(ctx), 0);
  const std::string expected = "CN=DC1,OU=Domain Controllers,DC=kovo,DC=test";
  const uint32_t bytes = static_cast<uint32_t>(expected.size() * 2);
  // The marker character shows which units were written. The DN has 44 characters, so sizes of 86,
  // 88 and 90 bytes test too little room, exactly the text, and text with terminator.
  std::vector<char16_t> buffer(expected.size() + 1, u'#');
  uint32_t size = bytes - 2;
  EXPECT_EQ(vem_zel_get_context_dn(ctx, buffer.data(), &size, 0), VEM_ERR_BUFFER_TOO_SMALL);
  // An untouched first unit shows that nothing is stored, not even a shortened DN, when the room
  // is too small.
  EXPECT_EQ(buffer[0], u'#');
  // Exactly the DN's bytes: stored, without room for the terminator.
  size = bytes;
  EXPECT_EQ(vem_zel_get_context_dn(ctx, buffer.data(), &size, 0), 0);
  EXPECT_EQ(size, bytes);
  EXPECT_EQ(buffer[expected.size()], u'#');
  size = bytes + 2;
  EXPECT_EQ(vem_zel_get_domain_controller_dn(ctx, buffer.data(), &size, 0), 0);
  EXPECT_EQ(narrow(buffer.data(), size / 2), expected);
  EXPECT_EQ(buffer[expected.size()], 0);
}

TEST_F(SampleDirectory, ReadToBufferGrowsAfterTooSmall) {
  ASSERT_EQ(vem_zel_resolve_to_domain_controller_dn(ctx), 0);
  // The list ends at the null pointer; no count is passed.
  const char16_t* names[] = {u"samAccountName", u"servicePrincipalName", nullptr};
  DDCReadRequest request{};
  request.kind = 1;
  request.names = names;
  uint64_t size = 256;
  std::vector<unsigned char> buffer(size);
  // A value no call would produce, so the zero expected after the failure must have been stored by
  // the call.
  uint32_t count = 99;
  EXPECT_EQ(DDCReadToBuffer(ctx, &request, 1, size, size, buffer.data(), &count),
            VEM_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 0u);
  // A read before the iteration is closed is refused.
  EXPECT_EQ(DDCReadToBuffer(ctx, &request, 1, size, size, buffer.data(), &count),
            KOVODIR_ERR_ITERATION_OPEN);
  // Starts at the "too small" code so that the loop runs at once and first closes the iteration
  // left open above. Each further failure leaves one open again, which the next pass closes before
  // it retries with 256 bytes more.
  int32_t rc = VEM_ERR_BUFFER_TOO_SMALL;
  while (rc == VEM_ERR_BUFFER_TOO_SMALL) {
    EXPECT_EQ(DDCCloseContextIteration(ctx), 0);
    size += 256;
    buffer.resize(size);
    rc = DDCReadToBuffer(ctx, &request, 1, size, size, buffer.data(), &count);
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(count, 10u);  // the account name and nine service principal names
  // The buffer begins with the array of AVAs, whose pointers lead into the same buffer. They are
  // taken only after the loop because a resize may move the memory.
  const auto* avas = reinterpret_cast<const AVA*>(buffer.data());
  EXPECT_EQ(DSuniicmp(avas[0].name, u"SAMACCOUNTNAME"), 0);
  EXPECT_EQ(narrow(static_cast<const char16_t*>(avas[0].value), avas[0].valueLength / 2), "DC1$");
  EXPECT_EQ(DSunicmp(avas[1].name, u"servicePrincipalName"), 0);
  EXPECT_EQ(narrow(static_cast<const char16_t*>(avas[1].value), avas[1].valueLength / 2),
            "ldap/dc1.kovo.test");
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(avas[i].syntax, VEM_SYNTAX_STRING);
    const auto* value = static_cast<const unsigned char*>(avas[i].value);
    // Values must lie behind the array and, by the next check, end within the size given.
    EXPECT_GE(value, buffer.data() + count * sizeof(AVA));
    EXPECT_LE(value + avas[i].valueLength, buffer.data() + size);
  }

  // The fixture whose domain controller needs more than 4096 bytes.
  char error[256];
  ASSERT_EQ(kovo_directory_load_file(KOVODIR_FIXTURES "/dc-many-spns.ldif", error, sizeof error),
            0)
      << error;
  ASSERT_EQ(vem_zel_create_context(1, &ctx), 0);
  ASSERT_EQ(vem_zel_resolve_to_domain_controller_dn(ctx), 0);
  buffer.assign(8192, 0);
  // The vector holds 8192 bytes, but the call is told 4096, so it is the size argument that makes
  // the read fail.
  EXPECT_EQ(DDCReadToBuffer(ctx, &request, 1, 4096, 4096, buffer.data(), &count),
            VEM_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(DDCCloseContextIteration(ctx), 0);
  EXPECT_EQ(DDCReadToBuffer(ctx, &request, 1, 8192, 8192, buffer.data(), &count), 0);
  EXPECT_EQ(count, 43u);
  kovo_directory_reset();
  // The fixture's handle is opened again after the reset, so that TearDown has a current context
  // to free.
  ASSERT_EQ(vem_zel_create_context(1, &ctx), 0);

  // An object with none of the attributes.
  ASSERT_EQ(vem_zel_resolve_name(ctx, u"CN=Users", 0), 0);
  EXPECT_EQ(DDCReadToBuffer(ctx, &request, 1, size, size, buffer.data(), &count),
            VEM_ERR_NO_MORE_VALUES);
}

TEST_F(SampleDirectory, ConfigurationAndHostName) {
  EXPECT_EQ(vem_zel_read_config_key_copy("q7r.kovo.gssapi.keytab"), nullptr);
  kovo_directory_set_config("q7r.kovo.gssapi.keytab", "FILE:/tmp/test.keytab");
  char* keytab = vem_zel_read_config_key_copy("q7r.kovo.gssapi.keytab");
  ASSERT_NE(keytab, nullptr);
  EXPECT_STREQ(keytab, "FILE:/tmp/test.keytab");
  // Takes the address of the pointer so that it can free the copy and set the pointer to null. The
  // host name further down is released with plain free instead.
  vem_free_string(&keytab);
  EXPECT_EQ(keytab, nullptr);

  char* host = vem_zel_get_dns_host_name_copy();
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host, "dc1.kovo.test");  // the domain controller's dNSHostName
  std::free(host);
  kovo_directory_set_dns_host_name(nullptr);
  EXPECT_EQ(vem_zel_get_dns_host_name_copy(), nullptr);

  // The injected failure applies to one call only: the first duplicate returns -700 and the second
  // succeeds.
  kovo_directory_fail_next("vem_zel_duplicate_context", -700);
  VemContext dup = VEM_NO_CONTEXT;
  EXPECT_EQ(vem_zel_duplicate_context(ctx, &dup), -700);
  EXPECT_EQ(vem_zel_free_context(&dup), 0);  // the "none" context is accepted
  ASSERT_EQ(vem_zel_duplicate_context(ctx, &dup), 0);
  EXPECT_EQ(kovo_directory_open_contexts(), 2u);
  EXPECT_EQ(vem_zel_free_context(&dup), 0);
  EXPECT_EQ(dup, VEM_NO_CONTEXT);
}

TEST(DirectoryText, ConversionsAndTrace) {
  char16_t room[6];
  // The room is given in bytes: 12 hold five characters and the terminator, while "abcdef" would
  // need 14.
  EXPECT_EQ(vem_zel_utf8s_to_unicodeStr(room, "abcde", sizeof room), 0);
  EXPECT_EQ(DSunilen(room), 5u);
  EXPECT_EQ(vem_zel_utf8s_to_unicodeStr(room, "abcdef", sizeof room), VEM_ERR_BUFFER_TOO_SMALL);
  // The byte C3 opens a two-byte UTF-8 sequence, and "(" cannot continue it.
  EXPECT_EQ(vem_zel_utf8s_to_unicodeStr(room, "\xC3(", sizeof room), KOVODIR_ERR_BAD_TEXT);
  char* utf8 = nullptr;
  const char16_t jose[] = u"Jos\u00e9 N\u00fa\u00f1ez";
  ASSERT_EQ(vem_ucs2_to_utf8(DSunilen(jose), jose, &utf8), 0);
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \xB1 escape.
  EXPECT_STREQ(utf8, "Jos\xC3\xA9 N\xC3\xBA\xC3\xB1" "ez");
  vem_free_string(&utf8);
  // A high surrogate must be followed by a low one; here "b" follows, so the text has no UTF-8
  // form.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(vem_ucs2_to_utf8(3, lone, &utf8), KOVODIR_ERR_BAD_TEXT);
  // Ignoring case covers accented letters too, not only ASCII; the exact comparison below still
  // tells them apart.
  EXPECT_EQ(DSuniicmp(u"Jos\u00c9", u"jos\u00e9"), 0);
  EXPECT_NE(DSunicmp(u"Jos\u00c9", u"jos\u00e9"), 0);

  kovo_directory_clear_traces();
  DDSTrace(235, "ERROR : %s rc = %d", "vem_lsm__wrap_key_common", -5);
  ASSERT_EQ(kovo_directory_trace_count(), 1u);
  EXPECT_STREQ(kovo_directory_trace(0), "ERROR : vem_lsm__wrap_key_common rc = -5");
  EXPECT_EQ(kovo_directory_trace_area(0), 235u);

  // The argument is how many allocations still succeed before one fails. After that single failure
  // they work again, as the third shows.
  kovo_directory_fail_allocation(1);
  void* first = vem_alloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(vem_alloc(8), nullptr);
  void* third = vem_alloc(8);
  EXPECT_NE(third, nullptr);
  vem_free(first);
  vem_free(third);
}

TEST(DirectoryThreads, ContextsAndSearchesFromSeveralThreads) {
  kovo_directory_reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number is captured by value, since the loop changes its variable while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        VemContext ctx = VEM_NO_CONTEXT;
        VemContext dup = VEM_NO_CONTEXT;
        ASSERT_EQ(vem_zel_create_context(t, &ctx), 0);
        ASSERT_EQ(vem_zel_duplicate_context(ctx, &dup), 0);
        AVA sam = utf8Ava(u"sAMAccountName", t % 2 == 0 ? "jdoe" : "mmajor");
        // Only the duplicate is moved, and each thread uses its own pair of contexts, so what the
        // threads share is the directory and its records.
        EXPECT_EQ(vem_zel_resolve_ava_utf8(dup, &sam), 0);
        DDSTrace(235, "thread %d", t);
        vem_zel_free_context(&dup);
        vem_zel_free_context(&ctx);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(kovo_directory_open_contexts(), 0u);
  // Four threads of 100 rounds leave one trace each. The reset at the start matters, because older
  // traces would be counted too.
  EXPECT_EQ(kovo_directory_trace_count(), 400u);
  kovo_directory_reset();
}

// The ring of recorded lines keeps the newest lines whole and in order, across wraps of its
// bytes and past its count of lines, and forgets only the oldest.
TEST(DirectoryRecord, KeepsTheNewestLinesAcrossWraps) {
  kovodir::LineRecord record;
  std::vector<std::string> all;
  // Lengths that do not divide the ring, so that lines wrap at every offset; enough bytes for
  // several passes and more lines than the record keeps.
  const size_t total = kovodir::kMaxRecorded * 3;
  for (size_t i = 0; i < total; ++i) {
    // Between 37 and 736 filler characters: i = 1 gives 7919 % 700 = 219, so 256 of them.
    std::string line = "line " + std::to_string(i) + " " + std::string(37 + (i * 7919) % 700, 'x');
    all.push_back(line);
    kovodir::recordLine(&record, line);
    // Comparing every kept line is costly, so it is done at each 997th line and once more after
    // the last.
    if (i % 997 == 0 || i + 1 == total) {
      SCOPED_TRACE(i);
      const size_t kept = kovodir::recordedCount(record);
      ASSERT_GE(kept, 1u);
      ASSERT_LE(kept, std::min(i + 1, kovodir::kMaxRecorded));
      size_t bytes = 0;
      for (size_t k = 0; k < kept; ++k) {
        // Index 0 is the oldest line kept. With i = 997 and 500 kept, k runs from all[498] to
        // all[997], the line just recorded.
        const std::string& expected = all[i + 1 - kept + k];
        ASSERT_STREQ(kovodir::recordedLine(record, k), expected.c_str());
        // The extra byte is the terminator, as lines are read back as C strings.
        bytes += expected.size() + 1;
      }
      EXPECT_LE(bytes, kovodir::kRecordBytes);
      EXPECT_EQ(kovodir::recordedLine(record, kept), nullptr);
      // Only as many lines as the bytes force are forgotten: one more would have fitted only
      // if the ring had room for it.
      if (kept < i + 1 && kept < kovodir::kMaxRecorded) {
        // Applies when bytes, not the line count, forced lines out. The newest forgotten line plus
        // the kept ones must exceed half the ring, a loose bound that still catches forgetting far
        // too much.
        EXPECT_GT(bytes + all[i - kept].size() + 1, kovodir::kRecordBytes / 2);
      }
    }
  }
  // A line longer than the ring is kept alone; clearing forgets everything.
  const std::string huge(kovodir::kRecordBytes + 10, 'h');
  kovodir::recordLine(&record, huge);
  ASSERT_EQ(kovodir::recordedCount(record), 1u);
  EXPECT_EQ(std::string(kovodir::recordedLine(record, 0)), huge);
  kovodir::recordLine(&record, "after");
  // Looks at the last index, so it holds whether or not the huge line is still kept beside the new
  // one.
  EXPECT_STREQ(kovodir::recordedLine(record, kovodir::recordedCount(record) - 1), "after");
  kovodir::clearRecord(&record);
  EXPECT_EQ(kovodir::recordedCount(record), 0u);
  EXPECT_EQ(kovodir::recordedLine(record, 0), nullptr);
}

}  // namespace
