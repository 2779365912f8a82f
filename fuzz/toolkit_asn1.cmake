# Fuzz targets of the toolkit's ASN.1 codecs: SubjectPublicKeyInfo and DigestInfo through the
# BER template decoder (and back through the DER encoder), and certificates through the TLV
# codec's templates.
kovo_fuzz_target(toolkit_asn1_spki
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_asn1_spki.cpp
  LIBS kovo_toolkit)
kovo_fuzz_target(toolkit_asn1_digestinfo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_asn1_digestinfo.cpp
  LIBS kovo_toolkit)
kovo_fuzz_target(toolkit_asn1_cert
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_asn1_cert.cpp
  LIBS kovo_toolkit)
