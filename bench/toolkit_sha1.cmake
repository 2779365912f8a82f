# SHA-1 throughput on 1 MiB: the toolkit against OpenSSL with its SHA extensions switched off.
add_executable(bench_toolkit_sha1 ${CMAKE_CURRENT_LIST_DIR}/toolkit_sha1.cpp)
target_link_libraries(bench_toolkit_sha1 PRIVATE kovo_toolkit benchmark::benchmark
                      OpenSSL::Crypto)
