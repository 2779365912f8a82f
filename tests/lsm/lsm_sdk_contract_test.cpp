// The lookups against an SDK that reports more than it was given room for: the stand-in's
// reads are wrapped so that a test can make them report a longer value than the buffer holds.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "directory/kovo_directory.h"
#include "lsm/lsm_authz.h"

namespace {

// Length the wrapped reads report instead of the real one on success (0: the real one).
uint32_t reportedLength = 0;

// Returns the stand-in's own definition of an SDK function.
template <typename Fn>
Fn realFunction(Fn, const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The stand-in's vem_zel_read_ava, with the reported length replaced when a test asks.
extern "C" int32_t vem_zel_read_ava(VemContext context, AVA* ava) {
  static const auto real = realFunction(&vem_zel_read_ava, "vem_zel_read_ava");
  const int32_t rc = real(context, ava);
  if (rc == 0 && reportedLength != 0) ava->valueLength = reportedLength;
  return rc;
}

// The stand-in's vem_zel_get_context_dn, with the reported size replaced when a test asks.
extern "C" int32_t vem_zel_get_context_dn(VemContext context, char16_t* dn, uint32_t* dnSize,
                                          uint32_t flags) {
  static const auto real = realFunction(&vem_zel_get_context_dn, "vem_zel_get_context_dn");
  const int32_t rc = real(context, dn, dnSize, flags);
  if (rc == 0 && reportedLength != 0) *dnSize = reportedLength;
  return rc;
}

namespace {

class LsmSdkContract : public ::testing::Test {
 protected:
  // Starts from the sample directory, reads reporting their real lengths.
  void SetUp() override {
    kovo_directory_reset();
    reportedLength = 0;
    ASSERT_EQ(vem_zel_create_context(getpid(), &context_), 0);
  }
  // Restores the real lengths and frees the context.
  void TearDown() override {
    reportedLength = 0;
    vem_zel_free_context(&context_);
    kovo_directory_reset();
  }
  VemContext context_ = VEM_NO_CONTEXT;
};

TEST_F(LsmSdkContract, DomainSidReportedLongerThanItsBufferIsRefused) {
  reportedLength = 29;
  SID* sid = reinterpret_cast<SID*>(1);
  EXPECT_EQ(vem_lsm_get_domain_sid(context_, &sid), LSM_ERR_BAD_LENGTH);
  EXPECT_EQ(sid, nullptr);

  reportedLength = 0;
  ASSERT_EQ(vem_lsm_get_domain_sid(context_, &sid), 0);
  RtlFreeSid(sid);
}

TEST_F(LsmSdkContract, DnReportedBeyondTheRoomIsRefused) {
  for (uint32_t reported : {514u, 600u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(reported);
    reportedLength = reported;
    char16_t dn[LSM_DN_ROOM / 2];
    uint32_t size = LSM_DN_ROOM;
    EXPECT_EQ(vem_lsm__resolve_user_name(7, context_, "jdoe", dn, &size), LSM_ERR_BAD_LENGTH);
    EXPECT_EQ(size, 0u);
  }
}

}  // namespace
