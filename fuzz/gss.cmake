# Fuzz target of the stand-in directory's PAC parsing: the PAC buffer table and the NDR
# decoder of the logon information (seeds: logon information and a signed PAC made with MIT's
# krb5_pac functions).
kovo_fuzz_target(gss_pac
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gss_pac.cpp
  LIBS kovo_platform vemsdk_orbk)
