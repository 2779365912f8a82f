# Fuzz targets of the toolkit's digest and signature code, each checked against OpenSSL.
kovo_fuzz_target(toolkit_sha1_splits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_sha1_splits.cpp
  LIBS kovo_toolkit OpenSSL::Crypto)
kovo_fuzz_target(toolkit_sha1rsa_verify
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_sha1rsa_verify.cpp
  LIBS kovo_toolkit OpenSSL::Crypto)
