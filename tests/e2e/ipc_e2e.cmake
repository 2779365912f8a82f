# IPC External binds through the loaded ipcextsrv.so with kernel peer credentials. The test
# program stands in for the host: it links the host library, the directory libraries and the
# provider (the module starts its provider client when it is loaded), whose functions the
# module resolves when it is loaded.
add_executable(e2e_ipc_bind_test ${CMAKE_CURRENT_LIST_DIR}/ipc_bind_test.cpp)
target_include_directories(e2e_ipc_bind_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(e2e_ipc_bind_test PRIVATE kovo_platform kovosasl vemsdk_orbk vemzel_orbk
                      kovo_provider_standin GTest::gtest_main ${CMAKE_DL_LIBS})
target_link_options(e2e_ipc_bind_test PRIVATE -Wl,--no-as-needed)
target_compile_definitions(e2e_ipc_bind_test PRIVATE
                           KOVO_IPCEXTSRV_PATH="$<TARGET_FILE:ipcextsrv>")
add_dependencies(e2e_ipc_bind_test ipcextsrv)
gtest_discover_tests(e2e_ipc_bind_test TEST_PREFIX "e2e.ipc." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300)
