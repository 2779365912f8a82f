// The directory identity lookups over the stand-in directory: the sample directory by default,
// small LDIF texts where a case needs an entry of its own.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "lsm/lsm_authz.h"

namespace {

// Exercises the functions that turn a login name, authorization id, uid and gid pair or the Guest
// account into a DN, and the SID, DN-terminator, keytab and login-method helpers beside them. The
// fixture holds one context on an in-process directory, and the tests check three things: the
// returned code, the DN or object reached, and which SDK calls were recorded on the way. Errors
// are provoked by arming a failure for a named SDK function or for an allocation just before the
// call. Call counts start from zero after the fixture's setup or after load, so a test that counts
// clears the record again if it makes several lookups.
constexpr char16_t kJohnDoe[] = u"CN=John Doe,CN=Users,DC=kovo,DC=test";
constexpr char16_t kMaryMajor[] = u"CN=Mary Major,CN=Users,DC=kovo,DC=test";
constexpr char16_t kOlgaJones[] = u"CN=Olga Jones,CN=Users,DC=other,DC=test";
constexpr char16_t kWebService[] = u"CN=Web Service,CN=Users,DC=kovo,DC=test";
constexpr char16_t kSvcHost1[] = u"CN=svc host1,CN=Users,DC=kovo,DC=test";
constexpr char16_t kPartner[] = u"CN=Partner,CN=Users,DC=other,DC=test";
constexpr char16_t kGuest[] = u"CN=Guest,CN=Users,DC=kovo,DC=test";
constexpr char16_t kDomain[] = u"DC=kovo,DC=test";
constexpr char kKovoSid[] = "AQQAAAAAAAUVAAAAx/f+13x3VciUWs4B";  // S-1-5-21-...-30300820

// An LDIF record of a domain object DC=<name>,DC=test with the given objectSid (base64),
// followed by the blank line that ends it.
std::string domainEntry(const std::string& name, const std::string& netbios,
                        const std::string& sidBase64) {
  // The double colon after objectSid marks the value as base64 in LDIF; with a single colon it
  // would be taken as plain text. The closing blank line lets another record be appended directly.
  return "dn: DC=" + name + ",DC=test\nobjectClass: domain\nobjectClass: domainDNS\n"
         "nETBIOSName: " + netbios + "\nobjectSid:: " + sidBase64 + "\n\n";
}

// A DN buffer as the login methods pass it: 514 bytes of room.
struct DnBuffer {
  char16_t units[LSM_DN_ROOM / 2];
  uint32_t size = LSM_DN_ROOM;

  // Fills the units with a pattern, so that a missing terminator shows.
  DnBuffer() { std::memset(units, 0xA5, sizeof units); }
  // The DN as returned: size bytes, and the terminator after them.
  std::u16string text() const { return std::u16string(units, size / 2); }
  // size counts bytes without the terminator, so the 2 bytes after it must still lie inside units.
  // With 512 bytes of DN, 512 + 2 = 514 just fits and units[256] must be zero.
  bool terminated() const { return size + 2 <= sizeof units && units[size / 2] == 0; }
};

// The recorded calls of one function, whole lines.
std::vector<std::string> callsOf(const std::string& function) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kovo_directory_call_count(); ++i) {
    std::string line = kovo_directory_call(i);
    // The space after the name is part of the comparison, so asking for vem_zel_resolve_ava does
    // not also pick up lines of vem_zel_resolve_ava_utf8 or vem_zel_resolve_ava2.
    if (line.compare(0, function.size() + 1, function + " ") == 0) lines.push_back(line);
  }
  return lines;
}

class LsmLookups : public ::testing::Test {
 protected:
  // Starts from the sample directory with a context on the default naming context.
  void SetUp() override {
    kovo_directory_reset();
    ASSERT_STREQ(kovo_directory_load_error(), "");
    ASSERT_EQ(vem_zel_create_context(getpid(), &context_), 0);
    // Tests compare exact call counts, so whatever the setup itself recorded is dropped here.
    kovo_directory_clear_calls();
  }
  // Frees the context and checks that no lookup left one open.
  void TearDown() override {
    // The fixture's own context goes first, so that a count above zero can only come from a
    // context a lookup duplicated and did not free. The count is read before the reset.
    vem_zel_free_context(&context_);
    EXPECT_EQ(kovo_directory_open_contexts(), 0u) << "a lookup left a context open";
    kovo_directory_reset();
  }
  // Replaces the directory with LDIF text and opens a fresh context on it.
  void load(const std::string& ldif) {
    char error[256] = {};
    vem_zel_free_context(&context_);
    ASSERT_EQ(kovo_directory_load_text(ldif.c_str(), error, sizeof error), 0) << error;
    ASSERT_EQ(vem_zel_create_context(getpid(), &context_), 0);
    kovo_directory_clear_calls();
  }
  // The DN of the context's current object.
  std::u16string contextDn() {
    DnBuffer dn;
    EXPECT_EQ(vem_zel_get_context_dn(context_, dn.units, &dn.size, 0), 0);
    return dn.text();
  }

  VemContext context_ = VEM_NO_CONTEXT;
};

// ---- User names ------------------------------------------------------------------------------

struct NameCase {
  const char* name;
  int32_t rc;
  // Null where no DN is expected; the loops then check the return code alone.
  const char16_t* dn;
};

// Runs the whole user-name lookup over the accepted spellings. Each case also requires that the
// caller's context still stands on the domain object, because the lookup moves a duplicate and not
// the context it was given.
TEST_F(LsmLookups, UserNameForms) {
  const NameCase cases[] = {
      {"jdoe", 0, kJohnDoe},
      {"jdoe@KOVO", 0, kJohnDoe},
      {"jdoe@kovo.test", 0, kJohnDoe},
      {"KOVO\\jdoe", 0, kJohnDoe},
      {"OTHER\\ojones", 0, kOlgaJones},
      {"ojones@OTHER", 0, kOlgaJones},
      {"ojones", VEM_ERR_NO_SUCH_ENTRY, nullptr},         // not in the default naming context
      {"svc/host1@KOVO", 0, kSvcHost1},                   // account name of principal form
      {"HTTP/web1@KOVO", 0, kWebService},                 // servicePrincipalName fall-back
      {"HTTP/web1", VEM_ERR_NO_SUCH_ENTRY, nullptr},      // no realm: account name only
      {"john.doe@KOVO.TEST", 0, kJohnDoe},                // altSecurityIdentities fall-back
      {"partner@PARTNER.TEST", 0, kPartner},              // unknown domain, forest-wide match
      {"KOVO\\jdoe@KOVO", VEM_ERR_NO_SUCH_ENTRY, nullptr},  // '@' first: account "KOVO\jdoe"
      {"nobody", VEM_ERR_NO_SUCH_ENTRY, nullptr},
      {"nobody@KOVO", VEM_ERR_NO_SUCH_ENTRY, nullptr},
      {"jdoe@NOSUCH", VEM_ERR_NO_SUCH_ENTRY, nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the text taken before the call, since comparing c.name with itself afterwards
    // would show no change.
    const std::string before = c.name;
    DnBuffer dn;
    EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, c.name, dn.units, &dn.size), c.rc);
    if (c.dn != nullptr) {
      EXPECT_EQ(dn.text(), c.dn);
      EXPECT_TRUE(dn.terminated());
    }
    EXPECT_EQ(before, c.name) << "the caller's name changed";
    EXPECT_EQ(contextDn(), kDomain) << "the caller's context moved";
  }
}

// A bare name gets one account search in the default naming context and nothing more: without a
// realm there is no domain to move to and no principal for the two fall-backs.
TEST_F(LsmLookups, NameWithoutRealmIsSearchedOnlyAsAccountName) {
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "nobody", dn.units, &dn.size),
            VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(callsOf("vem_zel_resolve_ava_utf8").size(), 1u);
  EXPECT_TRUE(callsOf("vem_zel_forest_resolve_ava").empty());
  EXPECT_TRUE(callsOf("vem_zel_resolve_domain_utf8").empty());
  EXPECT_EQ(callsOf("vem_zel_resolve_to_default_naming_context").size(), 1u);
}

// Follows a principal that nothing matches through the three stages. The first two search for
// svc/nohost in the domain KOVO, by account name and then by service principal; the last searches
// the forest for the whole principal, realm included, behind the prefix "Kerberos:".
TEST_F(LsmLookups, PrincipalIsSearchedByAccountThenSpnThenForestWide) {
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "svc/nohost@KOVO", dn.units, &dn.size),
            VEM_ERR_NO_SUCH_ENTRY);
  const std::vector<std::string> searches = callsOf("vem_zel_resolve_ava_utf8");
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_NE(searches[0].find("sAMAccountName"), std::string::npos) << searches[0];
  EXPECT_NE(searches[1].find("servicePrincipalName"), std::string::npos) << searches[1];
  for (const std::string& s : searches) {
    EXPECT_NE(s.find("svc/nohost"), std::string::npos) << s;
    EXPECT_EQ(s.find("@KOVO"), std::string::npos) << "the realm is not part of the account";
  }
  // The account search and the service-principal search each move to the domain themselves, hence
  // two moves for one name.
  EXPECT_EQ(callsOf("vem_zel_resolve_domain_utf8").size(), 2u);
  const std::vector<std::string> forest = callsOf("vem_zel_forest_resolve_ava");
  ASSERT_EQ(forest.size(), 1u);
  EXPECT_NE(forest[0].find("altSecurityIdentities"), std::string::npos) << forest[0];
  EXPECT_NE(forest[0].find("Kerberos:svc/nohost@KOVO"), std::string::npos) << forest[0];
}

// The backslash form has no fall-back: a miss in OTHER ends the lookup after one domain move and
// one account search, and is not retried elsewhere in the forest.
TEST_F(LsmLookups, DomainBackslashNameSearchesThatDomainOnly) {
  DnBuffer dn;
  ASSERT_EQ(vem_lsm__resolve_user_name(7, context_, "OTHER\\nobody", dn.units, &dn.size),
            VEM_ERR_NO_SUCH_ENTRY);
  const std::vector<std::string> domains = callsOf("vem_zel_resolve_domain_utf8");
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_NE(domains[0].find("OTHER"), std::string::npos) << domains[0];
  EXPECT_EQ(callsOf("vem_zel_resolve_ava_utf8").size(), 1u);
  EXPECT_TRUE(callsOf("vem_zel_forest_resolve_ava").empty());
}

TEST_F(LsmLookups, ReadOnlyNameIsNeverWritten) {
  // String literals live in read-only memory: a lookup that wrote into them would crash.
  static const char* const names[] = {"jdoe@KOVO", "KOVO\\jdoe", "john.doe@KOVO.TEST"};
  // The names take different routes: split at '@', split at the backslash, and the forest-wide
  // fall-back after the earlier searches miss.
  for (const char* name : names) {
    DnBuffer dn;
    EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, name, dn.units, &dn.size), 0) << name;
  }
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_authzid(7, context_, "u:OTHER\\ojones", dn.units, &dn.size), 0);
  EXPECT_EQ(dn.text(), kOlgaJones);
}

// The duplicate is made before any search, so when it fails its code comes back unchanged and no
// search is recorded.
TEST_F(LsmLookups, FailedDuplicationIsReturned) {
  kovo_directory_fail_next("vem_zel_duplicate_context", -606);
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "jdoe", dn.units, &dn.size), -606);
  EXPECT_TRUE(callsOf("vem_zel_resolve_ava_utf8").empty());
}

// An error in moving to the realm's domain must end the search with that error. Searching anyway
// would look for jdoe wherever the context happened to stand.
TEST_F(LsmLookups, FailedDomainMoveEndsAccountSearch) {
  kovo_directory_fail_next("vem_zel_resolve_domain_utf8", -632);
  EXPECT_EQ(vem_lsm__resolve_by_sam_account_name(context_, "jdoe@KOVO"), -632);
  EXPECT_TRUE(callsOf("vem_zel_resolve_ava_utf8").empty());
}

TEST_F(LsmLookups, AccountCopyThatCannotBeMadeGives150) {
  // The argument is the number of allocations that succeed before one fails, so 0 fails the very
  // next one; -1 switches the failure off again.
  kovo_directory_fail_allocation(0);
  EXPECT_EQ(vem_lsm__resolve_by_sam_account_name(context_, "jdoe"), LSM_ERR_NO_MEMORY);
  kovo_directory_fail_allocation(-1);
  EXPECT_TRUE(callsOf("vem_zel_resolve_ava_utf8").empty());
}

// The account is found here and only reading its DN fails; the caller must get that code and not
// the success of the search.
TEST_F(LsmLookups, FailedDnReadIsReturned) {
  kovo_directory_fail_next("vem_zel_get_context_dn", VEM_ERR_BUFFER_TOO_SMALL);
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "jdoe", dn.units, &dn.size),
            VEM_ERR_BUFFER_TOO_SMALL);
}

// ---- Authorization ids -------------------------------------------------------------------------

TEST_F(LsmLookups, AuthorizationIdForms) {
  // Just the exact lower-case prefix "u:" leads to a lookup, and what follows it is handled as a
  // user name, domain and realm forms included. The "dn:" form is refused even when it names an
  // existing object, and a null id is refused like an empty one.
  const NameCase cases[] = {
      {"u:jdoe", 0, kJohnDoe},
      {"u:KOVO\\jdoe", 0, kJohnDoe},
      {"u:HTTP/web1@KOVO", 0, kWebService},
      {"u:nosuch", VEM_ERR_NO_SUCH_ENTRY, nullptr},
      {"dn:CN=John Doe,CN=Users,DC=kovo,DC=test", LSM_ERR_AUTHZ_REFUSED, nullptr},
      {"dn:cn=jdoe,o=corp", LSM_ERR_AUTHZ_REFUSED, nullptr},
      {"jdoe", LSM_ERR_AUTHZ_REFUSED, nullptr},
      {"U:jdoe", LSM_ERR_AUTHZ_REFUSED, nullptr},
      {"u", LSM_ERR_AUTHZ_REFUSED, nullptr},
      {"", LSM_ERR_AUTHZ_REFUSED, nullptr},
      {nullptr, LSM_ERR_AUTHZ_REFUSED, nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    // Refused cases require a call count of zero, so calls left by the case before must not be
    // counted.
    kovo_directory_clear_calls();
    DnBuffer dn;
    EXPECT_EQ(vem_lsm__resolve_authzid(7, context_, c.name, dn.units, &dn.size), c.rc);
    if (c.dn != nullptr) {
      EXPECT_EQ(dn.text(), c.dn);
    }
    if (c.rc == LSM_ERR_AUTHZ_REFUSED) {
      EXPECT_EQ(kovo_directory_call_count(), 0u) << "a refused id reached the directory";
      // Unlike the Guest lookup, which sets the size to 0 on failure, a refusal leaves the
      // caller's 514 as it was.
      EXPECT_EQ(dn.size, LSM_DN_ROOM) << "a refused id touched the DN size";
    }
  }
}

TEST_F(LsmLookups, UserPrefixIsSearchedAsAccountInDefaultNamingContext) {
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_authzid(7, context_, "u:jdoe", dn.units, &dn.size), 0);
  const std::vector<std::string> searches = callsOf("vem_zel_resolve_ava_utf8");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_NE(searches[0].find("sAMAccountName"), std::string::npos);
  EXPECT_EQ(searches[0].find("u:"), std::string::npos) << "the prefix was searched";
}

// ---- Uid and gid -------------------------------------------------------------------------------

struct NumbersCase {
  uint32_t uid;
  uint32_t gid;
  int32_t rc;
  const char16_t* dn;
};

// Both numbers go into one search and must belong to the same user. John and Mary share gid 1001,
// so 1002/1001 gives Mary, while 1002/1003 pairs two users' numbers and finds nobody. 2001/2001
// shows that the search does not leave the default naming context.
TEST_F(LsmLookups, UidAndGidBothMatch) {
  const NumbersCase cases[] = {
      {1001, 1001, 0, kJohnDoe},
      {1002, 1001, 0, kMaryMajor},                 // same gid, the uid decides
      {1004, 1004, 0, kWebService},
      {1001, 1002, VEM_ERR_NO_SUCH_ENTRY, nullptr},  // uid of one, gid of nobody
      {1002, 1003, VEM_ERR_NO_SUCH_ENTRY, nullptr},  // uid of one, gid of another
      {2001, 2001, VEM_ERR_NO_SUCH_ENTRY, nullptr},  // another domain
      {0, 0, VEM_ERR_NO_SUCH_ENTRY, nullptr},
      {0xFFFFFFFF, 1001, VEM_ERR_NO_SUCH_ENTRY, nullptr},
  };
  for (const NumbersCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uid << "/" << c.gid);
    DnBuffer dn;
    EXPECT_EQ(vem_lsm__resolve_uid_gid(7, context_, c.uid, c.gid, dn.units, &dn.size), c.rc);
    if (c.dn != nullptr) {
      EXPECT_EQ(dn.text(), c.dn);
      EXPECT_TRUE(dn.terminated());
    }
    EXPECT_EQ(contextDn(), kDomain) << "the caller's context moved";
  }
}

// The two failures sit at different steps: the first lets the duplicate succeed and fails the
// search on it, the second fails the duplicate itself. Each code must come back as it is.
TEST_F(LsmLookups, UidGidLookupPassesFailuresOn) {
  kovo_directory_fail_next("vem_zel_resolve_ava2", -632);
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_uid_gid(7, context_, 1001, 1001, dn.units, &dn.size), -632);
  kovo_directory_fail_next("vem_zel_duplicate_context", -606);
  EXPECT_EQ(vem_lsm__resolve_uid_gid(7, context_, 1001, 1001, dn.units, &dn.size), -606);
}

// ---- Guest and the domain SID --------------------------------------------------------------------

TEST_F(LsmLookups, GuestIsDomainSidWithRid501) {
  // Puts the context in another domain first, so the result proves that the lookup goes back to
  // the default naming context by itself. The caller's own context is moved here, unlike in the
  // user-name lookup.
  ASSERT_EQ(vem_zel_resolve_domain_utf8(context_, "OTHER"), 0);
  DnBuffer dn;
  ASSERT_EQ(vem_lsm__resolve_guest(context_, dn.units, &dn.size), 0);
  EXPECT_EQ(dn.text(), kGuest) << "the Guest of the default naming context";
  EXPECT_TRUE(dn.terminated());
  EXPECT_EQ(contextDn(), kGuest) << "the context is left on the Guest account";
}

struct GuestFailureCase {
  const char* what;
  const char* function;  // SDK function made to fail, or null
  int64_t allocationsBefore;  // allocations that succeed before one fails, or -1
  int32_t rc;
};

// Fails the Guest lookup at one step after another. Whatever step fails, the DN size must end at
// 0, so that a caller who looks at the size alone does not take the untouched buffer for a DN.
TEST_F(LsmLookups, GuestFailuresClearTheDnSize) {
  const GuestFailureCase cases[] = {
      {"default naming context", "vem_zel_resolve_to_default_naming_context", -1, -632},
      {"domain SID read", "vem_zel_read_ava", -1, -632},
      {"Guest search", "vem_zel_resolve_ava_ex", -1, -632},
      {"DN read", "vem_zel_get_context_dn", -1, VEM_ERR_BUFFER_TOO_SMALL},
      {"Guest SID copy", nullptr, 1, LSM_ERR_NO_SID_COPY},
      {"Guest SID encoding", nullptr, 2, KOVODIR_ERR_NO_MEMORY},
  };
  for (const GuestFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // For an SDK function the injected code is also the expected result, which shows that the
    // lookup passes it on without translating it.
    if (c.function != nullptr) kovo_directory_fail_next(c.function, c.rc);
    kovo_directory_fail_allocation(c.allocationsBefore);
    DnBuffer dn;
    EXPECT_EQ(vem_lsm__resolve_guest(context_, dn.units, &dn.size), c.rc);
    kovo_directory_fail_allocation(-1);
    EXPECT_EQ(dn.size, 0u);
  }
}

// Four base64 characters carry 3 bytes, less than the 8 bytes that precede a SID's first
// sub-authority, so the value must be rejected before its sub-authorities are used.
TEST_F(LsmLookups, MalformedDomainSid) {
  load(domainEntry("bad", "BAD", "AQQA"));
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_guest(context_, dn.units, &dn.size), KOVODIR_ERR_BAD_SID);
  EXPECT_EQ(dn.size, 0u);
}

// The domain SID is well formed, so the failure comes from the search for the Guest SID, and the
// size is cleared for it too.
TEST_F(LsmLookups, DirectoryWithoutGuest) {
  load(domainEntry("lone", "LONE", kKovoSid));
  DnBuffer dn;
  EXPECT_EQ(vem_lsm__resolve_guest(context_, dn.units, &dn.size), VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_EQ(dn.size, 0u);
}

// Reads the SID from the object the context stands on, which after the fixture's setup is the
// domain. The SID returned belongs to the caller, who releases it with RtlFreeSid.
TEST_F(LsmLookups, DomainSidOfTheCurrentObject) {
  SID* sid = nullptr;
  ASSERT_EQ(vem_lsm_get_domain_sid(context_, &sid), 0);
  ASSERT_NE(sid, nullptr);
  EXPECT_EQ(sid->Revision, 1);
  ASSERT_EQ(sid->SubAuthorityCount, 4);
  const uint8_t authority[6] = {0, 0, 0, 0, 0, 5};
  EXPECT_EQ(std::memcmp(sid->IdentifierAuthority, authority, 6), 0);
  EXPECT_EQ(sid->SubAuthority[0], 21u);
  EXPECT_EQ(sid->SubAuthority[1], 3623811015u);
  EXPECT_EQ(sid->SubAuthority[2], 3361044348u);
  EXPECT_EQ(sid->SubAuthority[3], 30300820u);
  RtlFreeSid(sid);

  ASSERT_EQ(vem_zel_resolve_name(context_, u"CN=Users,DC=kovo,DC=test", 0), 0);
  // A bogus non-null pointer, so that the null check below proves the function cleared the output
  // itself on failure.
  sid = reinterpret_cast<SID*>(1);
  EXPECT_EQ(vem_lsm_get_domain_sid(context_, &sid), VEM_ERR_NO_MORE_VALUES);
  EXPECT_EQ(sid, nullptr);
}

TEST_F(LsmLookups, DomainSidLongerThanItsBufferIsNotRead) {
  // Six sub-authorities: 32 bytes, more than the 28-byte buffer holds.
  load(domainEntry("big", "BIG", "AQYAAAAAAAUVAAAAx/f+13x3VciUWs4BAQAAAAIAAAA="));
  SID* sid = reinterpret_cast<SID*>(1);
  EXPECT_EQ(vem_lsm_get_domain_sid(context_, &sid), VEM_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(sid, nullptr);
}

// A null output pointer ends the process with a message naming the function and does not yield an
// error code. EXPECT_DEATH makes the call in a child process, so the test program goes on.
TEST(LsmDomainSidDeathTest, NullOutputStopsTheProcess) {
  EXPECT_DEATH(vem_lsm_get_domain_sid(VEM_NO_CONTEXT, nullptr),
               "lsm_authz: .*vem_lsm_get_domain_sid");
}

TEST(LsmSid, AppendRid) {
  // Room for the 8-byte header and 15 sub-authorities, 68 bytes. Raising the count byte to the
  // maximum further down therefore still describes memory inside this array.
  alignas(SID) uint8_t bytes[8 + 4 * 15] = {1, 2, 0, 0, 0, 0, 0, 5};
  const uint32_t subs[2] = {21, 42};
  std::memcpy(bytes + 8, subs, sizeof subs);
  auto* sid = reinterpret_cast<SID*>(bytes);

  SID* guest = vem_lsm__sid_append_rid(sid, 501);
  ASSERT_NE(guest, nullptr);
  // Three sub-authorities of 4 bytes after the 8-byte header: 20 bytes, 4 more than the original.
  EXPECT_EQ(RtlLengthSid(guest), 8u + 12u);
  EXPECT_EQ(guest->SubAuthorityCount, 3);
  EXPECT_EQ(std::memcmp(guest, sid, 8 + 8) != 0, true) << "the count byte must differ";
  EXPECT_EQ(std::memcmp(guest->IdentifierAuthority, sid->IdentifierAuthority, 6), 0);
  EXPECT_EQ(guest->SubAuthority[0], 21u);
  EXPECT_EQ(guest->SubAuthority[1], 42u);
  EXPECT_EQ(guest->SubAuthority[2], 501u);
  EXPECT_EQ(sid->SubAuthorityCount, 2) << "the original SID changed";
  RtlFreeSid(guest);

  bytes[1] = SID_MAX_SUB_AUTHORITIES;
  EXPECT_EQ(vem_lsm__sid_append_rid(sid, 501), nullptr) << "no room for another sub-authority";
  EXPECT_EQ(vem_lsm__sid_append_rid(nullptr, 501), nullptr);
  // Puts back a count that leaves room, so that the null expected next can come from the failed
  // allocation alone.
  bytes[1] = 2;
  kovo_directory_fail_allocation(0);
  EXPECT_EQ(vem_lsm__sid_append_rid(sid, 501), nullptr);
  kovo_directory_fail_allocation(-1);
}

// ---- DN outputs --------------------------------------------------------------------------------

struct TerminateCase {
  uint32_t room;
  uint32_t size;
  int32_t rc;
};

// A size is accepted when it is even and leaves 2 bytes for the terminator. With room 514, 512
// passes, 513 and 3 are odd, and 514 leaves nothing. 0xFFFFFFFE is there because adding 2 to it in
// 32 bits gives 0, which would pass a check written as size + 2 <= room.
TEST(LsmDn, TerminatorMustFit) {
  const TerminateCase cases[] = {
      {514, 0, 0},   {514, 2, 0},   {514, 512, 0}, {514, 513, LSM_ERR_BAD_LENGTH},
      {514, 514, LSM_ERR_BAD_LENGTH}, {514, 0xFFFFFFFE, LSM_ERR_BAD_LENGTH},
      {514, 3, LSM_ERR_BAD_LENGTH}, {2, 0, 0}, {1, 0, LSM_ERR_BAD_LENGTH},
      {0, 0, LSM_ERR_BAD_LENGTH},
  };
  for (const TerminateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "room " << c.room << " size " << c.size);
    std::vector<char16_t> dn(257, u'x');
    uint32_t size = c.size;
    EXPECT_EQ(vem_lsm__terminate_dn(dn.data(), c.room, &size), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(dn[c.size / 2], 0);
    } else {
      EXPECT_EQ(size, 0u);
      // All 257 units still hold the fill character, so no terminator was written anywhere before
      // the refusal.
      EXPECT_EQ(std::count(dn.begin(), dn.end(), u'x'), 257) << "a refused DN was touched";
    }
  }
}

// An LDIF entry whose DN, "CN=<name>,DC=kovo,DC=test", has the given number of UTF-16 units.
std::string entryWithDnUnits(size_t units, const char* extra) {
  const std::string suffix = ",DC=kovo,DC=test";
  // "CN=" takes 3 units and the suffix 16, so 256 units need a name of 237. units must be at least
  // 19, or the unsigned subtraction wraps to a huge length.
  const std::string name(units - 3 - suffix.size(), 'n');
  return "dn: CN=" + name + suffix + "\nobjectClass: user\ncn: " + name + "\n" + extra;
}

// The smallest directory the tests load. It ends with a blank line, so entries can be appended to
// it as they are.
const std::string kKovoDomain = domainEntry("kovo", "KOVO", kKovoSid);

// Three DNs around the 514-byte limit. 256 units take 512 bytes and leave room for the terminator;
// 257 units fill the buffer, so the SDK reports success and the terminator check refuses; 258
// units are already too many for the SDK, whose own code is returned.
TEST_F(LsmLookups, DnThatLeavesNoRoomForItsTerminatorIsRefused) {
  load(kKovoDomain + entryWithDnUnits(256, "sAMAccountName: fits\n") + "\n" +
       entryWithDnUnits(257, "sAMAccountName: full\n") + "\n" +
       entryWithDnUnits(258, "sAMAccountName: over\n"));
  DnBuffer fits;
  ASSERT_EQ(vem_lsm__resolve_user_name(7, context_, "fits", fits.units, &fits.size), 0);
  EXPECT_EQ(fits.size, 512u);
  EXPECT_TRUE(fits.terminated());

  DnBuffer full;
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "full", full.units, &full.size),
            LSM_ERR_BAD_LENGTH);
  EXPECT_EQ(full.size, 0u);

  DnBuffer over;
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "over", over.units, &over.size),
            VEM_ERR_BUFFER_TOO_SMALL);
}

// ---- altSecurityIdentities length ----------------------------------------------------------------

TEST_F(LsmLookups, AltSecurityIdentityThatDoesNotFitIsNotSearched) {
  // "Kerberos:" (9 units) + a principal of 247 units is 256 units: it fits with its terminator.
  const std::string principal = std::string(240, 'p') + "@REALMX";
  ASSERT_EQ(principal.size(), 247u);
  load(kKovoDomain +
       "dn: CN=Long,DC=kovo,DC=test\nobjectClass: user\ncn: Long\n"
       "altSecurityIdentities: Kerberos:" + principal + "\n");
  // Called directly, this search leaves the caller's context on the object it found, which the
  // next check relies on.
  EXPECT_EQ(vem_lsm__resolve_by_alt_security_identity(context_, "Kerberos", principal.c_str()), 0);
  EXPECT_EQ(contextDn(), u"CN=Long,DC=kovo,DC=test");

  // One unit more would have matched the stored value if it were searched cut short.
  kovo_directory_clear_calls();
  const std::string longer = principal + "X";
  EXPECT_EQ(vem_lsm__resolve_by_alt_security_identity(context_, "Kerberos", longer.c_str()),
            LSM_ERR_BAD_LENGTH);
  EXPECT_TRUE(callsOf("vem_zel_forest_resolve_ava").empty());

  // Through the user-name lookup as well.
  DnBuffer dn;
  // The account and service-principal searches find nothing first; the length error of the third
  // stage must then reach the caller and not be turned into a plain miss.
  EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, longer.c_str(), dn.units, &dn.size),
            LSM_ERR_BAD_LENGTH);
}

TEST_F(LsmLookups, AltSecurityIdentityFailures) {
  kovo_directory_fail_allocation(0);
  EXPECT_EQ(vem_lsm__resolve_by_alt_security_identity(context_, "Kerberos", "a@B"),
            LSM_ERR_NO_MEMORY);
  kovo_directory_fail_allocation(-1);
  // 0xC3 opens a two-byte UTF-8 sequence and '(' cannot continue it, so the conversion to UTF-16
  // fails before anything is searched.
  EXPECT_EQ(vem_lsm__resolve_by_alt_security_identity(context_, "Kerberos", "\xC3(@B"),
            KOVODIR_ERR_BAD_TEXT);
  EXPECT_TRUE(callsOf("vem_zel_forest_resolve_ava").empty());
}

// ---- Keytab name -------------------------------------------------------------------------------

TEST_F(LsmLookups, KeytabNameFromConfigurationOrSam) {
  // Without a configured value the result is "SAM:". The string is allocated for the caller, who
  // releases it with free or with vem_free_string, which also nulls the pointer.
  char* name = vem_lsm__keytab_name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "SAM:");
  free(name);

  kovo_directory_set_config("q7r.kovo.gssapi.keytab", "FILE:/etc/kovo/ldap.keytab");
  name = vem_lsm__keytab_name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "FILE:/etc/kovo/ldap.keytab");
  vem_free_string(&name);
  EXPECT_EQ(name, nullptr);

  // The key set above is still configured, yet a read that fails gives the same default as a
  // missing key, not an error or a null name.
  kovo_directory_fail_next("vem_zel_read_config_key_copy", -632);
  name = vem_lsm__keytab_name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "SAM:");
  free(name);
}

// ---- Login-method objects ----------------------------------------------------------------------

struct MethodCase {
  uint32_t methodId;
  int32_t rc;
  const char16_t* dn;
};

TEST_F(LsmLookups, MethodObjectsByIdentifier) {
  const MethodCase cases[] = {
      {0x2B1, 0, u"CN=IPC External,CN=Security,DC=kovo,DC=test"},
      {0x2B4, 0, u"CN=Kerberos V5,CN=Security,DC=kovo,DC=test"},
      {0x2B2, VEM_ERR_NO_SUCH_ENTRY, nullptr},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.methodId);
    // A match leaves the context on the method object, so each case is started from the domain
    // object again.
    ASSERT_EQ(vem_zel_resolve_to_default_naming_context(context_), 0);
    EXPECT_EQ(vem_lsm__find_method_object(context_, c.methodId), c.rc);
    if (c.dn == nullptr) continue;
    EXPECT_EQ(contextDn(), c.dn);
    uint32_t id = 0;
    // Reads the identifier back from the object reached, which ties the match to the stored value
    // and not just to the object's name.
    EXPECT_EQ(vem_lsm__read_method_id(context_, &id), 0);
    EXPECT_EQ(id, c.methodId);
  }
}

// Separates two outcomes that both leave 0xFFFFFFFF in the output: a value that is present but
// malformed returns 0, a missing value returns an error. A caller must therefore check the
// identifier as well as the code. Starting from 0 shows that the function wrote the marker.
TEST_F(LsmLookups, MethodIdentifierNotOfTheCountedForm) {
  ASSERT_EQ(vem_zel_resolve_name(context_, u"CN=Broken Method,CN=Security,DC=kovo,DC=test", 0), 0);
  uint32_t id = 0;
  EXPECT_EQ(vem_lsm__read_method_id(context_, &id), 0);
  EXPECT_EQ(id, 0xFFFFFFFFu);

  ASSERT_EQ(vem_lsm__resolve_security_container(context_), 0);
  EXPECT_EQ(contextDn(), u"CN=Security,DC=kovo,DC=test");
  id = 0;
  EXPECT_EQ(vem_lsm__read_method_id(context_, &id), VEM_ERR_NO_MORE_VALUES);
  EXPECT_EQ(id, 0xFFFFFFFFu);
}

// With the container missing, the lookup stops there; searching on from the domain object could
// match a method entry outside the container.
TEST_F(LsmLookups, MethodObjectWithoutSecurityContainer) {
  load(kKovoDomain);
  EXPECT_EQ(vem_lsm__find_method_object(context_, 0x2B1), VEM_ERR_NO_SUCH_ENTRY);
  EXPECT_TRUE(callsOf("vem_zel_resolve_ava_ex").empty());
}

}  // namespace
