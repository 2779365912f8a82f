# Host logins through the loaded modules: the proof exchange between server and client modules,
# the client modules' checks, the SPNEGO login methods, the init entries and a provider that
# refuses a module's client at load. The program stands in for the host: it links the host,
# directory, socket-layer and provider stand-ins and MIT GSSAPI, whose functions the modules
# resolve when they are loaded.
add_executable(e2e_login_test ${CMAKE_CURRENT_LIST_DIR}/login_test.cpp)
target_include_directories(e2e_login_test PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(e2e_login_test PRIVATE kovo_platform kovosasl kovo_sal kovo_provider_standin
                      vemsdk_orbk vemzel_orbk PkgConfig::KRB5 GTest::gtest_main ${CMAKE_DL_LIBS})
target_link_options(e2e_login_test PRIVATE -Wl,--no-as-needed)
target_compile_definitions(e2e_login_test PRIVATE KOVO_MODULES_DIR="${CMAKE_BINARY_DIR}/modules")
add_dependencies(e2e_login_test kerbsrv spnegosrv ipcextsrv kerbcli spnegocli ipcextcli)
gtest_discover_tests(e2e_login_test TEST_PREFIX "e2e.login." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300)

# Binds and host logins of several threads at once through the loaded modules; also run under
# ThreadSanitizer (label "threads").
add_executable(e2e_login_threads_test ${CMAKE_CURRENT_LIST_DIR}/login_threads_test.cpp)
target_include_directories(e2e_login_threads_test PRIVATE ${PROJECT_SOURCE_DIR}/tests
                           ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(e2e_login_threads_test PRIVATE kovo_platform kovosasl kovo_sal
                      kovo_provider_standin vemsdk_orbk vemzel_orbk PkgConfig::KRB5
                      GTest::gtest_main ${CMAKE_DL_LIBS} Threads::Threads)
target_link_options(e2e_login_threads_test PRIVATE -Wl,--no-as-needed)
target_compile_definitions(e2e_login_threads_test PRIVATE
                           KOVO_MODULES_DIR="${CMAKE_BINARY_DIR}/modules")
add_dependencies(e2e_login_threads_test kerbsrv ipcextsrv kerbcli ipcextcli)
gtest_discover_tests(e2e_login_threads_test TEST_PREFIX "e2e.login." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 LABELS threads)
