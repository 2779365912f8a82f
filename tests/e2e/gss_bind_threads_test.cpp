// Kerberos binds of several clients at once through the loaded kerbsrv.so, each in its own
// thread and session, with messages through each session's layer: every bind succeeds with its
// own user's DN, and the sessions do not see each other's records.
#include <thread>
#include <vector>

#include "gss_bind_support.h"

namespace {

using gss_test::Bytes;

// Runs binds of one user in its own sessions; returns how many went as expected.
int bind_many(const kovo_gss::ServerModule* module, const std::string& user,
              const std::string& dn, int count) {
  int ok = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t kovoID = kovo_host::session_create();
    kovo_host::session_set_mechanism(kovoID, METHOD_KERBEROS);
    kovo_gss::Initiator initiator;
    kovo_gss::BindOptions o;
    o.user = user;
    kovo_gss::BindResult r = kovo_gss::run_bind(*module, *gss_test::realm(), kovoID, o, &initiator);
    auto stored = kovo_host::attribute(kovoID, KOVO_ATTR_USER_DN);
    std::string text;
    if (stored) {
      std::u16string wide(stored->size() / 2, u'\0');
      std::memcpy(wide.data(), stored->data(), wide.size() * 2);
      text = kovo_host::utf16_to_utf8(wide);
    }
    Bytes frame, plain;
    uint32_t flags = 0;
    std::string error;
    bool layer = r.success && kovo_gss::initiator_wrap(&initiator, true, Bytes(100, 1), &frame,
                                                       &error) &&
                 kovo_host::sec_layer_unwrap(kovoID, 0, frame, &plain, &flags) == 0 &&
                 plain == Bytes(100, 1);
    if (layer && text == dn) ++ok;
    kovo_gss::initiator_release(&initiator);
    kovo_host::session_discard(kovoID);
  }
  return ok;
}

TEST(ConcurrentBinds, EachSessionBindsItsOwnUser) {
  ASSERT_NE(gss_test::realm(), nullptr) << "the tests need the KDC fixture (KOVO_KDC_DIR)";
  const kovo_gss::ServerModule* module = gss_test::server_module(METHOD_KERBEROS);
  ASSERT_NE(module, nullptr);
  constexpr int kBinds = 6;
  const std::pair<std::string, std::string> users[] = {
      {"jdoe", gss_test::kJdoeDn}, {"mmajor", gss_test::kMmajorDn},
      {"john.doe", gss_test::kJdoeDn}, {"mmajor", gss_test::kMmajorDn}};
  std::vector<int> results(std::size(users), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(users); ++i) {
    threads.emplace_back([&, i] {
      results[i] = bind_many(module, users[i].first, users[i].second, kBinds);
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(users); ++i) {
    EXPECT_EQ(results[i], kBinds) << users[i].first;
  }
}

}  // namespace
