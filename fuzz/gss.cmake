# Fuzz target of the stand-in directory's PAC parsing: the PAC buffer table and the NDR
# decoder of the logon information (seeds: logon information and a signed PAC made with MIT's
# krb5_pac functions).
kovo_fuzz_target(gss_pac
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gss_pac.cpp
  LIBS kovo_platform vemsdk_orbk)

# Fuzz targets of the GSSAPI mechanism itself, driven in-process over the stand-in host and
# directory with a real MIT initiator; each program starts a temporary realm with tools/kdc for
# its run (and stops it when it ends):
#   gss_sasl_choice  the security-layer choice of a Kerberos bind, as it stands and wrapped by
#                    the initiator, then the final step and the layer it settled;
#   gss_sasl_unwrap  frames to the unwrap callback of bound Kerberos and SPNEGO sessions;
#   gss_sasl_accept  the first accept token of fresh Kerberos and SPNEGO sessions.
add_library(gss_sasl_fuzz_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gss_sasl_support.cpp
  ${PROJECT_SOURCE_DIR}/standin/host/bind_gss_peer.cpp)
target_include_directories(gss_sasl_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR}/standin)
target_compile_definitions(gss_sasl_fuzz_support PRIVATE
  KOVO_KDC_SCRIPT="${PROJECT_SOURCE_DIR}/tools/kdc/kdc-realm.sh")
target_link_libraries(gss_sasl_fuzz_support PUBLIC kovo_gss kovosasl vemsdk_orbk vemzel_orbk
                      PkgConfig::KRB5 ${CMAKE_DL_LIBS})
foreach(t choice unwrap accept)
  kovo_fuzz_target(gss_sasl_${t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gss_sasl_${t}.cpp
    LIBS gss_sasl_fuzz_support)
  if(NOT KOVO_FUZZ)
    set_tests_properties(fuzz_replay.gss_sasl_${t} PROPERTIES TIMEOUT 300)
  endif()
endforeach()
