# Fuzz target of the provider handshake: arbitrary answers to a fixed challenge through the
# answer verification, after the embedded certificates were checked.
kovo_fuzz_target(provider_answer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/provider_answer.cpp
  LIBS kovo_provider)
