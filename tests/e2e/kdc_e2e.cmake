# The temporary realm's KDC stops once the program that started it is gone (tools/kdc).
add_executable(e2e_kdc_realm_test ${CMAKE_CURRENT_LIST_DIR}/kdc_realm_test.cpp)
target_link_libraries(e2e_kdc_realm_test PRIVATE GTest::gtest_main)
target_compile_definitions(e2e_kdc_realm_test PRIVATE KOVO_KDC_SCRIPT="${KOVO_KDC_SCRIPT}")
gtest_discover_tests(e2e_kdc_realm_test TEST_PREFIX "e2e.kdc." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300)
