# Fuzz target of the platform layer's record lines: a record file from the input, read
# record by record and searched by name.
kovo_fuzz_target(osa_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/osa_records.cpp
  LIBS kovo_osa)
