# Fuzz target of the sealed-value decoder: arbitrary bytes decoded and unsealed, and arbitrary
# cipher text behind a genuine identifier and wrapped key, over the stand-in provider and
# directory SDK.
kovo_fuzz_target(lsm_keyseal_decode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lsm_keyseal_decode.cpp
  LIBS kovo_lsm kovo_provider kovo_provider_standin kovosasl vemsdk_orbk vemzel_orbk)
