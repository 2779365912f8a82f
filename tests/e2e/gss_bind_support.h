// Support of the bind tests: the loaded server modules (once per process), one host session
// per test, and what the host recorded of it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gss_support.h"
#include "host/kovo_host.h"

namespace gss_test {

// The loaded kerbsrv.so or spnegosrv.so; fails the test when it cannot be loaded.
inline const kovo_gss::ServerModule* server_module(uint32_t methodId) {
  static kovo_gss::ServerModule modules[2];
  static std::string errors[2];
  static bool tried[2] = {false, false};
  int i = methodId == METHOD_KERBEROS ? 0 : 1;
  if (!tried[i]) {
    tried[i] = true;
    if (!kovo_gss::load_server_module(KOVO_MODULES_DIR, methodId, &modules[i], &errors[i])) {
      modules[i] = kovo_gss::ServerModule{};
    }
  }
  EXPECT_NE(modules[i].mechanism, nullptr) << errors[i];
  return modules[i].mechanism != nullptr ? &modules[i] : nullptr;
}

// A host session for one bind, with the initiator, discarded at the end; checks that the
// session's host blocks were all released.
class BindTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(realm(), nullptr) << "the tests need the KDC fixture (KOVO_KDC_DIR)";
    before_ = kovo_host::alloc_stats();
    kovoID_ = kovo_host::session_create();
  }
  void TearDown() override {
    kovo_gss::initiator_release(&initiator_);
    kovo_host::session_discard(kovoID_);
    kovo_host::AllocStats after = kovo_host::alloc_stats();
    EXPECT_EQ(after.live, before_.live) << "host blocks left after the session";
    EXPECT_EQ(after.badFrees, before_.badFrees);
  }
  // Runs a bind through the module of methodId.
  kovo_gss::BindResult bind(uint32_t methodId, const kovo_gss::BindOptions& options) {
    const kovo_gss::ServerModule* module = server_module(methodId);
    if (module == nullptr) return kovo_gss::BindResult{};
    kovo_host::session_set_mechanism(kovoID_, methodId);
    return kovo_gss::run_bind(*module, *realm(), kovoID_, options, &initiator_);
  }
  // The session's user DN (attribute 1) as UTF-8, or "" when it has none.
  std::string user_dn() {
    auto v = kovo_host::attribute(kovoID_, KOVO_ATTR_USER_DN);
    if (!v) return "";
    std::u16string text(v->size() / 2, u'\0');
    std::memcpy(text.data(), v->data(), text.size() * 2);
    return kovo_host::utf16_to_utf8(text);
  }
  // Tells whether a trace line of the session starts with prefix.
  bool traced(const std::string& prefix) {
    for (const std::string& t : kovo_host::traces(kovoID_)) {
      if (t.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  uint32_t kovoID_ = 0;
  kovo_gss::Initiator initiator_;
  kovo_host::AllocStats before_{};
};

inline constexpr const char* kJdoeDn = "CN=John Doe,CN=Users,DC=kovo,DC=test";
inline constexpr const char* kMmajorDn = "CN=Mary Major,CN=Users,DC=kovo,DC=test";
inline constexpr const char* kGuestDn = "CN=Guest,CN=Users,DC=kovo,DC=test";

}  // namespace gss_test
