# Fuzz target of the proof exchange's client side: arbitrary server messages (challenge, reply,
# MAC) queued on the stand-in host's login channel, with the stand-in provider behind it.
kovo_fuzz_target(lsm_proof_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lsm_proof_client.cpp
  LIBS kovo_lsm kovo_provider kovo_provider_standin kovosasl vemsdk_orbk vemzel_orbk)
