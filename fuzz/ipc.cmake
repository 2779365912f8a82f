# Fuzz target of the IPC External mechanism: an authorization id, the first step's credential
# and the second step's verdict, all from the input, over the stand-in host and directory.
kovo_fuzz_target(ipc_sasl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_sasl.cpp
  LIBS kovo_ipc kovosasl vemsdk_orbk vemzel_orbk)
