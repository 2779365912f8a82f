# Big-number modular exponentiation, side by side with OpenSSL's BN_mod_exp_mont.
add_executable(bench_toolkit_bn ${CMAKE_CURRENT_LIST_DIR}/toolkit_bn.cpp)
target_link_libraries(bench_toolkit_bn PRIVATE kovo_toolkit benchmark::benchmark OpenSSL::Crypto)
