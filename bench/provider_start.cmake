# The provider client's start checks (the embedded CA certificates, the answer's chain and its
# record signature), side by side with OpenSSL making the same checks.
add_executable(bench_provider_start ${CMAKE_CURRENT_LIST_DIR}/provider_start.cpp)
target_link_libraries(bench_provider_start PRIVATE kovo_provider kovo_provider_standin
                      benchmark::benchmark OpenSSL::Crypto)
