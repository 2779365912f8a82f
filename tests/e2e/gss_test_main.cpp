// main of the GSSAPI end-to-end test programs: reads the test realm (KOVO_KDC_DIR) into the
// environment before the first Kerberos call and before any module is loaded, then runs the
// tests.
#include <gtest/gtest.h>

namespace gss_test {
bool load_realm_from_environment();
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gss_test::load_realm_from_environment();
  return RUN_ALL_TESTS();
}
