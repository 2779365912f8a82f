# Kerberos binds and the security layer: the loaded kerbsrv.so against the same GSSAPI calls
# made directly and against Cyrus SASL's own GSSAPI server plug-in, side by side in one run.
# The program starts its own realm with tools/kdc (or uses KOVO_KDC_DIR).
kovo_pkg_check_modules(SASL2_BENCH libsasl2)
add_executable(bench_gss ${CMAKE_CURRENT_LIST_DIR}/gss_bench.cpp
                         ${PROJECT_SOURCE_DIR}/standin/host/bind_gss_peer.cpp)
target_link_libraries(bench_gss PRIVATE kovo_platform kovosasl vemsdk_orbk vemzel_orbk
                      PkgConfig::KRB5 PkgConfig::SASL2_BENCH benchmark::benchmark
                      ${CMAKE_DL_LIBS} Threads::Threads)
if(TARGET kovo_provider_standin)
  target_link_libraries(bench_gss PRIVATE kovo_provider_standin)
endif()
target_include_directories(bench_gss PRIVATE ${PROJECT_SOURCE_DIR}/standin
                           ${PROJECT_SOURCE_DIR}/standin/directory)
target_compile_definitions(bench_gss PRIVATE
  KOVO_MODULES_DIR="${CMAKE_BINARY_DIR}/modules"
  KOVO_KDC_SCRIPT="${PROJECT_SOURCE_DIR}/tools/kdc/kdc-realm.sh")
target_link_options(bench_gss PRIVATE -Wl,--no-as-needed)
add_dependencies(bench_gss kerbsrv)
