// The IPC External mechanism's step machine, called directly with made-up peer credentials:
// the order of its session writes, host and directory failures, the login state, the verdict.
// (Whole binds with kernel credentials through the loaded module are in tests/e2e.)
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"
#include "ipc/ipc_sasl_external.h"
#include "ipc_test_support.h"
#include "lsm/lsm_authz.h"

namespace {

using kovo_host::Op;
using namespace ipc_test;

constexpr int32_t kHostFailure = -1700;

// The bytes of a peer credential.
Bytes credential(uint32_t uid, uint32_t gid, uint32_t magic = IPC_PEER_CREDENTIAL_MAGIC) {
  // Members not assigned below stay zero. The whole object is copied, so the buffer has exactly
  // the 32 bytes the mechanism demands; MalformedCredentials tries one byte less and one more.
  IpcPeerCredential c = {};
  c.magic = magic;
  c.socket = 0x1234;
  c.ids = {4321, uid, gid};
  Bytes b(sizeof c);
  std::memcpy(b.data(), &c, sizeof c);
  return b;
}

// A credential of this process's own user and group: a trusted peer.
Bytes trusted() { return credential(getuid(), getgid()); }

class IpcSasl : public IpcSessionTest {
 protected:
  // Runs one step as the host does.
  Step step(const char* authzid, const Bytes& in) {
    return runStep(ipcSaslExternal, session_, authzid, in);
  }
  // Runs a successful first step as the given peer.
  void authenticate(const char* authzid, const Bytes& cred) {
    const Step s = step(authzid, cred);
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
    // session that is not in state 4.
    ASSERT_EQ(s.rc, 0);
    ASSERT_EQ(s.status, KOVO_TRANS_STATUS_AUTHENTICATED);
  }
  // The numbers of the session attributes that are set, in order.
  std::vector<uint32_t> attributes() { return kovo_host::attribute_numbers(session_); }
  // Replaces the directory with LDIF text.
  void load(const std::string& ldif) {
    char error[256] = {};
    ASSERT_EQ(kovo_directory_load_text(ldif.c_str(), error, sizeof error), 0) << error;
  }
};

TEST_F(IpcSasl, FirstStepRecordsTheLogin) {
  const Bytes cred = trusted();
  const Step s = step("u:jdoe", cred);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.status, KOVO_TRANS_STATUS_AUTHENTICATED);
  ASSERT_EQ(s.outLength, 24u);
  // The reply is a u32 count of 1 followed by one 20-byte entry of five u32 values, 4 + 20 = 24
  // bytes, in the machine's byte order.
  const uint32_t expectedList[6] = {1, 4, 0x2B1, 0, 0, 0};
  ASSERT_EQ(s.out.size(), sizeof expectedList);
  EXPECT_EQ(std::memcmp(s.out.data(), expectedList, sizeof expectedList), 0);

  // This list is sorted by number and does not show the order of the writes: attribute 7 is
  // written after 11, as HostFailuresLeaveTheSessionUnauthenticated proves.
  EXPECT_EQ(attributes(), (std::vector<uint32_t>{1, 6, 7, 11}));
  EXPECT_EQ(kovo_host::attribute(session_, 1), dnAttribute(kJohnDoe));
  EXPECT_EQ(kovo_host::attribute(session_, 6), cred);
  EXPECT_EQ(kovo_host::attribute_u32(session_, 7), 4u);

  const auto requests = kovo_host::login_sequence_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].index, -1);
  EXPECT_EQ(requests[0].room, 160u);
  ASSERT_EQ(requests[0].entries.size(), 1u);
  // The host is asked with the same entry that the client receives; expectedList + 1 skips the
  // count, leaving 20 bytes.
  EXPECT_EQ(std::memcmp(&requests[0].entries[0], expectedList + 1, 20), 0);
  const auto sequence = kovo_host::login_sequence_value(session_, requests[0].entries);
  EXPECT_EQ(kovo_host::attribute(session_, 11), Bytes(sequence.begin(), sequence.end()));
  EXPECT_TRUE(traces().empty());
}

struct PeerCase {
  const char* what;
  const char* authzid;
  // When true, the credential carries the test process's own ids, and the uid and gid below are
  // ignored.
  bool trustedPeer;
  uint32_t uid, gid;  // of an untrusted peer
  int32_t rc;
  const char* dn;     // attribute 1 on success
  std::vector<std::string> traces;
};

// A trusted peer may name a user with "u:", falls back to Guest when that user is unknown, and
// becomes the domain controller when the id is empty or null; other forms are refused. For an
// untrusted peer the id is ignored and the uid and gid select the user. Traces print these numbers
// as signed 32-bit values, so 0x80000000 appears as -2147483648 and 0xFFFFFFFE as -2.
TEST_F(IpcSasl, PeerToUser) {
  const PeerCase cases[] = {
      {"trusted, u:jdoe", "u:jdoe", true, 0, 0, 0, kJohnDoe, {}},
      {"trusted, u:KOVO\\jdoe", "u:KOVO\\jdoe", true, 0, 0, 0, kJohnDoe, {}},
      {"trusted, unknown user", "u:nosuch", true, 0, 0, 0, kGuest,
       {"No such user [u:nosuch], using Guest identity"}},
      {"trusted, empty id", "", true, 0, 0, 0, kDc1, {}},
      {"trusted, no id", nullptr, true, 0, 0, 0, kDc1, {}},
      {"trusted, dn: form", "dn:CN=John Doe,CN=Users,DC=kovo,DC=test", true, 0, 0,
       LSM_ERR_AUTHZ_REFUSED, nullptr,
       {"Failed to get authorizing user information: [-1659]",
        "Could not get user information: [-1659]"}},
      {"trusted, bare id", "jdoe", true, 0, 0, LSM_ERR_AUTHZ_REFUSED, nullptr,
       {"Failed to get authorizing user information: [-1659]",
        "Could not get user information: [-1659]"}},
      {"untrusted, id ignored", "u:jdoe", false, 1002, 1001, 0, kMaryMajor,
       {"Untrusted peer, authorizing as [uid : 1002]-[gid: 1001]"}},
      {"untrusted, no such numbers", nullptr, false, 1001, 1004, VEM_ERR_NO_SUCH_ENTRY, nullptr,
       {"Untrusted peer, authorizing as [uid : 1001]-[gid: 1004]",
        "Failed to get authorizing user information: [-601]",
        "Could not get user information: [-601]"}},
      {"untrusted, numbers printed signed", nullptr, false, 0x80000000u, 0xFFFFFFFEu,
       VEM_ERR_NO_SUCH_ENTRY, nullptr,
       {"Untrusted peer, authorizing as [uid : -2147483648]-[gid: -2]",
        "Failed to get authorizing user information: [-601]",
        "Could not get user information: [-601]"}},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Running under the same uid could make this peer trusted and change the expected result. The
    // skip returns from the whole test, so later cases do not run either.
    if (!c.trustedPeer && c.uid == getuid()) GTEST_SKIP() << "runs as uid " << c.uid;
    newSession();
    const Step s = step(c.authzid, c.trustedPeer ? trusted() : credential(c.uid, c.gid));
    if (c.rc == 0) {
      EXPECT_EQ(s.rc, 0);
      EXPECT_EQ(s.status, KOVO_TRANS_STATUS_AUTHENTICATED);
      EXPECT_EQ(kovo_host::attribute(session_, 1), dnAttribute(c.dn));
    } else {
      expectRefused(s, c.rc);
      EXPECT_TRUE(attributes().empty());
    }
    // The whole trace list is compared, so a success with no expected traces also fails if
    // anything is logged.
    EXPECT_EQ(traces(), c.traces);
  }
}

TEST_F(IpcSasl, UnknownUidIsRefusedWithoutLookup) {
  // An object that carries the "unknown" uid must not be found through it.
  load(std::string(kKovoDomainLdif) +
       "dn: CN=Nobody,DC=kovo,DC=test\nobjectClass: user\ncn: Nobody\n"
       "uidNumber: 4294967295\ngidNumber: 1001\n");
  // Cleared after the load, so that the scan at the end sees only directory calls made by the two
  // steps.
  kovo_directory_clear_calls();
  // The cast gives both list elements the type const char*; a bare nullptr would make the
  // deduction fail. The second id names an object that exists, yet it does not rescue a peer with
  // an unknown uid.
  for (const char* authzid : {static_cast<const char*>(nullptr), "u:Nobody"}) {
    SCOPED_TRACE(authzid != nullptr ? authzid : "(null)");
    kovo_host::clear_traces();
    expectRefused(step(authzid, credential(IPC_PEER_UID_UNKNOWN, 1001)), KOVO_ERR_FAILURE);
    EXPECT_TRUE(attributes().empty());
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "Failed to get authorizing user information: [-1647]",
                            "Could not get user information: [-1647]"}));
  }
  // The return code alone would not show that the lookup was skipped, so the recorded calls are
  // searched for it.
  for (size_t i = 0; i < kovo_directory_call_count(); ++i)
    EXPECT_EQ(std::string(kovo_directory_call(i)).find("vem_zel_resolve_ava2"), std::string::npos)
        << kovo_directory_call(i);
}

TEST_F(IpcSasl, MalformedCredentials) {
  const Bytes good = trusted();
  struct Case {
    const char* what;
    Bytes in;
    const char* trace;
  };
  Bytes shortCred(good.begin(), good.end() - 1);
  Bytes longCred = good;
  longCred.push_back(0);
  const Case cases[] = {
      {"empty", {}, "Incorrect buffer size received"},
      {"31 bytes", shortCred, "Incorrect buffer size received"},
      {"33 bytes", longCred, "Incorrect buffer size received"},
      {"magic byte-swapped", credential(getuid(), getgid(), 0x00435049),
       "Incorrect login information received"},
      {"magic zero", credential(getuid(), getgid(), 0), "Incorrect login information received"},
  };
  // All cases share one session on purpose: a refused credential must store nothing, or the bind
  // after the loop would not start from the first step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kovo_host::clear_traces();
    expectRefused(step("u:jdoe", c.in), IPC_ERR_BAD_CREDENTIAL);
    EXPECT_TRUE(attributes().empty());
    EXPECT_EQ(traces(), std::vector<std::string>{c.trace});
  }
  authenticate("u:jdoe", good);  // the session can still bind
}

TEST_F(IpcSasl, InvalidLoginState) {
  for (uint32_t state : {1u, 3u, 5u, 6u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(state);
    kovo_host::clear_traces();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&state);
    ASSERT_TRUE(kovo_host::put_attribute(session_, 7, std::span<const uint8_t>(p, 4)));
    expectRefused(step("u:jdoe", trusted()), IPC_ERR_BAD_STATE);
    EXPECT_EQ(traces(), std::vector<std::string>{"Invalid SASL state of the request"});
    // The refusal leaves the state as it was, unlike a malformed verdict in state 4, which moves
    // it to 5.
    EXPECT_EQ(attributes(), std::vector<uint32_t>{7});
    EXPECT_EQ(kovo_host::attribute_u32(session_, 7), state);
  }
  // A state of 0 is a session that has not bound yet.
  const uint32_t zero = 0;
  // This overwrites the last bad state, 0xFFFFFFFF, in the same session.
  kovo_host::put_attribute(session_, 7,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&zero), 4));
  authenticate("u:jdoe", trusted());
}

TEST_F(IpcSasl, ShortLoginStateIsTakenByItsValue) {
  // The state is read into a u32 preset to 0; a shorter stored value selects by what it holds.
  const struct {
    const char* what;
    Bytes stored;
    int32_t rc;
    Bytes storedAfter;
  } cases[] = {
      {"one byte 4: the verdict step", {4}, KOVO_ERR_BAD_ARGUMENT, {5, 0, 0, 0}},
      {"two bytes 0: the first step", {0, 0}, 0, {4, 0, 0, 0}},
      {"one byte 5: refused", {5}, IPC_ERR_BAD_STATE, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    newSession();
    ASSERT_TRUE(kovo_host::put_attribute(session_, 7, std::span<const uint8_t>(c.stored)));
    const Step s = step("u:jdoe", trusted());
    EXPECT_EQ(s.rc, c.rc);
    EXPECT_EQ(kovo_host::attribute(session_, 7), c.storedAfter);
  }
}

struct VerdictCase {
  uint8_t verdict[4];
  // The first verdict byte, taken as signed, is the result when it is not zero: 0xFF gives -1 and
  // 0x80 gives -128, whatever the other bytes hold. When it is zero but another byte is not, the
  // result is KOVO_ERR_FAILURE, so that a failure cannot be returned as 0.
  int32_t rc;
  uint32_t status;
};

TEST_F(IpcSasl, VerdictStep) {
  const VerdictCase cases[] = {
      {{0, 0, 0, 0}, 0, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS},
      {{1, 0, 0, 0}, 1, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED},
      {{0xFF, 0, 0, 0}, -1, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED},
      {{0x80, 1, 2, 3}, -128, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED},
      // A failing verdict whose first byte is 0 is a failure all the same.
      {{0, 1, 0, 0}, KOVO_ERR_FAILURE, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED},
      {{0, 0, 0, 0x80}, KOVO_ERR_FAILURE, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_FAILED},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.verdict[0]) << " " << int(c.verdict[1]) << " "
                                    << int(c.verdict[2]) << " " << int(c.verdict[3]));
    // Each verdict ends its exchange, so every case needs a new session and a new first step.
    newSession();
    authenticate("u:jdoe", trusted());
    const Step s = step("u:jdoe", Bytes(c.verdict, c.verdict + 4));
    EXPECT_EQ(s.rc, c.rc);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.outLength, 0u);
    EXPECT_FALSE(s.handedOut);
    // State 5 is stored for a failing verdict as well as for a successful one.
    EXPECT_EQ(kovo_host::attribute_u32(session_, 7), 5u);
    EXPECT_TRUE(traces().empty());
    // The exchange is over: every further call is refused.
    expectRefused(step("u:jdoe", Bytes(4, 0)), IPC_ERR_BAD_STATE);
  }
}

TEST_F(IpcSasl, VerdictOfWrongSize) {
  for (size_t size : {0u, 3u, 5u, 8u, 32u}) {
    SCOPED_TRACE(size);
    newSession();
    authenticate("u:jdoe", trusted());
    expectRefused(step("u:jdoe", Bytes(size, 0)), KOVO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(traces(), std::vector<std::string>{"Invalid parameter received"});
    // A verdict of the wrong size uses up the exchange: the state is already 5, so the well-formed
    // zero verdict that follows is refused too.
    EXPECT_EQ(kovo_host::attribute_u32(session_, 7), 5u);
    expectRefused(step("u:jdoe", Bytes(4, 0)), IPC_ERR_BAD_STATE);
  }
}

TEST_F(IpcSasl, PutOfFinalStateIsNotExamined) {
  authenticate("u:jdoe", trusted());
  // Armed only after authenticate, because the first step also writes attribute 7 and would
  // otherwise take the injected failure.
  kovo_host::fail_next(Op::PutAttribute, kHostFailure, 7);
  const Step s = step("u:jdoe", Bytes(4, 0));
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.status, KOVO_TRANS_STATUS_FINAL | KOVO_TRANS_STATUS_SUCCESS);
}

struct HostFailureCase {
  const char* what;
  // Ignored when allocation is set; that row fills it with Op::Count.
  Op op;
  uint32_t attribute;
  bool allocation;  // MAF_Malloc fails instead
  int32_t rc;
  const char* trace;
  // The attributes still set after the failure. Read down the table, they show the order of the
  // writes: 1, 6, 11, then 7.
  std::vector<uint32_t> left;
};

TEST_F(IpcSasl, HostFailuresLeaveTheSessionUnauthenticated) {
  const HostFailureCase cases[] = {
      {"attribute 1", Op::PutAttribute, 1, false, kHostFailure,
       "Failed to update user DN information: [-1700]", {}},
      {"attribute 6", Op::PutAttribute, 6, false, kHostFailure,
       "Failed to update user credential: [-1700]", {1}},
      {"allocation", Op::Count, 0, true, KOVO_ERR_NO_MEMORY, "Insufficient memory", {1, 6}},
      {"login sequence", Op::FindLoginSequences, kovo_host::ANY_ATTRIBUTE, false, kHostFailure,
       "Could not find login sequence: [-1700]", {1, 6}},
      {"attribute 11", Op::PutAttribute, 11, false, kHostFailure,
       "Failed to update login sequence: [-1700]", {1, 6}},
      {"attribute 7", Op::PutAttribute, 7, false, kHostFailure,
       "Failed to update user identity number: [-1700]", {1, 6, 11}},
  };
  for (const HostFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    newSession();
    if (c.allocation)
      kovo_host::fail_allocation_after(0);
    else
      kovo_host::fail_next(c.op, c.rc, c.attribute);
    expectRefused(step("u:jdoe", trusted()), c.rc);
    // Turns the allocation failure off again, since the retry below has to allocate its list.
    kovo_host::fail_allocation_after(-1);
    // Earlier writes are not rolled back. This is harmless because attribute 7 comes last: without
    // it the session still counts as not bound, and the retry writes the others again.
    EXPECT_EQ(attributes(), c.left);
    EXPECT_EQ(traces(), std::vector<std::string>{c.trace});
    EXPECT_EQ(kovo_host::alloc_stats().live, live_) << "the list was not released";
    // Login state 4 was never written, so the next call binds afresh.
    authenticate("u:jdoe", trusted());
  }
}

TEST_F(IpcSasl, DirectoryFailures) {
  // Each injected failure hits one call of the named function. The steps can share a session
  // because none of them gets as far as storing an attribute.
  kovo_directory_fail_next("vem_zel_create_context", -632);
  expectRefused(step("u:jdoe", trusted()), -632);
  EXPECT_EQ(traces(), (std::vector<std::string>{"Failed to create context with ZEL, [-632]",
                                                "Could not get user information: [-632]"}));

  kovo_host::clear_traces();
  kovo_directory_fail_next("vem_zel_get_domain_controller_dn", -632);
  // A null id from a trusted peer selects the domain controller, which is what leads to the
  // function made to fail above.
  expectRefused(step(nullptr, trusted()), -632);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "Failed to get authorizing user information: [-632]",
                          "Could not get user information: [-632]"}));

  // The Guest trace is written even when the Guest lookup fails.
  kovo_host::clear_traces();
  kovo_directory_fail_next("vem_zel_resolve_ava_ex", -632);
  expectRefused(step("u:nosuch", trusted()), -632);
  EXPECT_EQ(traces(), (std::vector<std::string>{
                          "No such user [u:nosuch], using Guest identity",
                          "Failed to get authorizing user information: [-632]",
                          "Could not get user information: [-632]"}));
  EXPECT_TRUE(attributes().empty());
}

TEST_F(IpcSasl, DomainControllerDnMustFitWithItsTerminator) {
  // The domain controller's DN, "CN=<name>,DC=kovo,DC=test", has exactly 257 units: the
  // directory stores it without a terminator.
  const std::string suffix = ",DC=kovo,DC=test";
  // The name fills what "CN=" and the 16-character suffix leave of 257: 257 - 3 - 16 = 238
  // characters.
  const std::string name(257 - 3 - suffix.size(), 'd');
  load(kKovoDomainLdif + std::string("dn: CN=") + name + suffix +
       "\nobjectClass: computer\ncn: " + name + "\nuserAccountControl: 532480\n");
  // The null id makes the mechanism fetch this long DN. It has to be refused, since using it as a
  // terminated string would read past its end.
  expectRefused(step(nullptr, trusted()), LSM_ERR_BAD_LENGTH);
  EXPECT_TRUE(attributes().empty());
}

TEST_F(IpcSasl, FirstStepRepeatedIsTakenAsVerdict) {
  authenticate("u:jdoe", trusted());
  // In state 4 the input is always read as a verdict, so the 32-byte credential fails the
  // four-byte size check and ends the exchange.
  expectRefused(step("u:jdoe", trusted()), KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(kovo_host::attribute_u32(session_, 7), 5u);
}

TEST_F(IpcSasl, NullOutputSlotsAreRefused) {
  uint32_t length = 0, status = 0;
  void* out = nullptr;
  const Bytes cred = trusted();
  // The input is a valid 32-byte credential in all three calls, so the one null slot is the only
  // reason for refusal.
  EXPECT_EQ(ipcSaslExternal(session_, "u:jdoe", 32, cred.data(), nullptr, &out, &status),
            KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(ipcSaslExternal(session_, "u:jdoe", 32, cred.data(), &length, nullptr, &status),
            KOVO_ERR_BAD_ARGUMENT);
  EXPECT_EQ(ipcSaslExternal(session_, "u:jdoe", 32, cred.data(), &length, &out, nullptr),
            KOVO_ERR_BAD_ARGUMENT);
  // The slots are checked before any session write; otherwise a refused call could leave a login
  // behind.
  EXPECT_TRUE(attributes().empty());
}

}  // namespace
