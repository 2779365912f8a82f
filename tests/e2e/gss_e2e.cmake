# GSSAPI binds against a real MIT KDC (the "kdc" fixture of CMakeLists.txt).
#
# e2e_gss_sec_test: the stand-in directory's security helpers on MIT Kerberos (PAC decoding,
# lookup and signatures, the acceptor credential) and the GSSAPI library path.
# e2e_gss_bind_test: whole binds through the loaded kerbsrv.so and spnegosrv.so, with the MIT
# initiator shared with the unit tests (tests/support) and Cyrus SASL's GSSAPI client. The
# program stands in for the host: it links the host library, the directory libraries and MIT
# GSSAPI, whose functions the modules resolve.
pkg_check_modules(SASL2 REQUIRED IMPORTED_TARGET libsasl2)

set(gss_e2e_support
  ${CMAKE_CURRENT_LIST_DIR}/gss_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gss_test_main.cpp)
set(gss_e2e_libs kovo_test_gss_initiator kovo_platform kovosasl vemsdk_orbk vemzel_orbk
  PkgConfig::KRB5 GTest::gtest ${CMAKE_DL_LIBS} Threads::Threads)
if(TARGET kovo_provider_standin)
  list(APPEND gss_e2e_libs kovo_provider_standin)
endif()

add_executable(e2e_gss_sec_test
  ${CMAKE_CURRENT_LIST_DIR}/gss_sec_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gss_library_test.cpp
  ${gss_e2e_support})
target_link_libraries(e2e_gss_sec_test PRIVATE ${gss_e2e_libs})
target_include_directories(e2e_gss_sec_test PRIVATE ${PROJECT_SOURCE_DIR}/standin
                           ${PROJECT_SOURCE_DIR}/standin/directory)
target_compile_definitions(e2e_gss_sec_test PRIVATE
  KOVO_GSSAPI_LIBRARY_PATH="${KOVO_GSSAPI_LIBRARY_PATH}")
target_link_options(e2e_gss_sec_test PRIVATE -Wl,--no-as-needed)
gtest_discover_tests(e2e_gss_sec_test TEST_PREFIX "e2e.gss." DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED kdc ENVIRONMENT "KOVO_KDC_DIR=${KOVO_E2E_KDC_DIR}")

file(GLOB gss_bind_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gss_bind_*_test.cpp)
if(gss_bind_tests)
  add_executable(e2e_gss_bind_test ${gss_bind_tests} ${gss_e2e_support})
  target_link_libraries(e2e_gss_bind_test PRIVATE ${gss_e2e_libs} PkgConfig::SASL2)
  target_include_directories(e2e_gss_bind_test PRIVATE ${PROJECT_SOURCE_DIR}/standin
                             ${PROJECT_SOURCE_DIR}/standin/directory)
  target_compile_definitions(e2e_gss_bind_test PRIVATE
    KOVO_MODULES_DIR="${CMAKE_BINARY_DIR}/modules")
  target_link_options(e2e_gss_bind_test PRIVATE -Wl,--no-as-needed)
  add_dependencies(e2e_gss_bind_test kerbsrv spnegosrv)
  # The concurrent binds also run under ThreadSanitizer (label "threads").
  gtest_discover_tests(e2e_gss_bind_test TEST_PREFIX "e2e.gss." DISCOVERY_TIMEOUT 60
    TEST_FILTER "-ConcurrentBinds.*"
    PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED kdc ENVIRONMENT "KOVO_KDC_DIR=${KOVO_E2E_KDC_DIR}")
  gtest_discover_tests(e2e_gss_bind_test TEST_PREFIX "e2e.gss." DISCOVERY_TIMEOUT 60
    TEST_FILTER "ConcurrentBinds.*"
    PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED kdc ENVIRONMENT "KOVO_KDC_DIR=${KOVO_E2E_KDC_DIR}"
    LABELS "threads")
endif()
