# Fuzz target of the toolkit's big-number arithmetic: every operation on fuzzer-chosen
# operands, compared with OpenSSL's BN.
kovo_fuzz_target(toolkit_bn
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_bn.cpp
  LIBS kovo_toolkit OpenSSL::Crypto)
