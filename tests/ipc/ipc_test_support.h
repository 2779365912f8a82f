// Shared by the IPC External tests (direct and through the loaded module): one mechanism step
// as the host runs it, and the session values the tests expect.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "host/kovo_host.h"

namespace ipc_test {

using kovo_host::Bytes;

// The DNs of the sample directory the binds resolve to.
inline constexpr char kJohnDoe[] = "CN=John Doe,CN=Users,DC=kovo,DC=test";
inline constexpr char kMaryMajor[] = "CN=Mary Major,CN=Users,DC=kovo,DC=test";
inline constexpr char kGuest[] = "CN=Guest,CN=Users,DC=kovo,DC=test";
inline constexpr char kDc1[] = "CN=DC1,OU=Domain Controllers,DC=kovo,DC=test";

// An LDIF record of the domain DC=kovo,DC=test alone, with the blank line that ends it.
inline constexpr char kKovoDomainLdif[] =
    "dn: DC=kovo,DC=test\nobjectClass: domain\nobjectClass: domainDNS\nnETBIOSName: KOVO\n\n";

// The value attribute 1 holds for a DN: UTF-16 with its terminator.
inline Bytes dnAttribute(const char* dn) {
  std::u16string text = kovo_host::utf8_to_utf16(dn);
  text.push_back(0);
  Bytes b(text.size() * 2);
  std::memcpy(b.data(), text.data(), b.size());
  return b;
}

// What one call of the mechanism gave; out is a copy of the handed-out block.
struct Step {
  int32_t rc;
  uint32_t status;
  uint32_t outLength;
  bool handedOut;
  Bytes out;
};

// Runs one step as the host does: a handed-out block must be a live host block, and is copied
// and released with MAF_Free.
inline Step runStep(SaslMechanismFn mechanism, uint32_t session, const char* authzid,
                    const Bytes& in) {
  Step s = {0, 0xDEAD, 0xDEAD, false, {}};
  void* out = reinterpret_cast<void*>(1);
  s.rc = mechanism(session, authzid, static_cast<uint32_t>(in.size()),
                   in.empty() ? nullptr : in.data(), &s.outLength, &out, &s.status);
  if (out != nullptr) {
    EXPECT_TRUE(kovo_host::is_live_block(out));
    s.handedOut = true;
    s.out.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + s.outLength);
    MAF_Free(out);
  }
  return s;
}

// Expects a step refused with rc: status 2 and no output.
inline void expectRefused(const Step& s, int32_t rc) {
  EXPECT_EQ(s.rc, rc);
  EXPECT_EQ(s.status, KOVO_TRANS_STATUS_FAILED);
  EXPECT_EQ(s.outLength, 0u);
  EXPECT_FALSE(s.handedOut);
}

// A fresh host and directory with one session driven by the IPC External mechanism; at the
// end, no host block may be left live and no directory context open.
class IpcSessionTest : public ::testing::Test {
 protected:
  // Starts from the sample directory and a new session; notes the live host blocks.
  void SetUp() override {
    kovo_directory_reset();
    newSession();
    live_ = kovo_host::alloc_stats().live;
  }
  // Checks that no context or host block was left behind, then forgets everything.
  void TearDown() override {
    EXPECT_EQ(kovo_directory_open_contexts(), 0u) << "a directory context was left open";
    EXPECT_EQ(kovo_host::alloc_stats().live, live_) << "a host block was left live";
    EXPECT_EQ(kovo_host::alloc_stats().badFrees, 0u);
    kovo_host::reset();
    kovo_directory_reset();
  }
  // Forgets the host's sessions, traces and records and starts a new session.
  void newSession() {
    kovo_host::reset();
    session_ = kovo_host::session_create();
    kovo_host::session_set_mechanism(session_, METHOD_IPC_EXTERNAL);
  }
  // The session's trace lines, in order.
  std::vector<std::string> traces() { return kovo_host::traces(session_); }

  uint32_t session_ = 0;
  uint64_t live_ = 0;
};

}  // namespace ipc_test
