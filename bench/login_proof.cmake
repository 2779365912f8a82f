# One round trip of the login proof exchange between the loaded kerbsrv.so and kerbcli.so over
# the stand-in login channel, against the same provider calls made directly and the same
# messages over a socket pair. The program stands in for the host: it links the host,
# directory, socket-layer and provider stand-ins and MIT GSSAPI, whose functions the modules
# resolve when they are loaded.
add_executable(bench_login_proof ${CMAKE_CURRENT_LIST_DIR}/login_proof.cpp)
target_link_libraries(bench_login_proof PRIVATE kovo_lsm kovo_provider kovo_platform kovosasl
                      kovo_sal kovo_provider_standin vemsdk_orbk vemzel_orbk PkgConfig::KRB5
                      benchmark::benchmark ${CMAKE_DL_LIBS} Threads::Threads)
target_include_directories(bench_login_proof PRIVATE ${PROJECT_SOURCE_DIR}/standin
                           ${PROJECT_SOURCE_DIR}/standin/directory)
target_link_options(bench_login_proof PRIVATE -Wl,--no-as-needed)
target_compile_definitions(bench_login_proof PRIVATE
                           KOVO_MODULES_DIR="${CMAKE_BINARY_DIR}/modules")
add_dependencies(bench_login_proof kerbsrv kerbcli)
