# kovo_module(NAME <name> SOURCES <files...> LIBS <archives...>)
# Builds the deliverable <name>.so from modules/<name>/: soname = file name, only the names in
# modules/<name>/<name>.map are exported, every host, provider, socket-layer and GSSAPI symbol
# is left undefined for the loading process to resolve (no -z defs). No RUNPATH or RPATH: the
# loading process provides the libraries a module names.
function(kovo_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${M_NAME} SHARED ${M_SOURCES})
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${M_NAME}.map)
  set_target_properties(${M_NAME} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${M_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
    LINK_DEPENDS ${map}
    SKIP_BUILD_RPATH ON)
  target_compile_options(${M_NAME} PRIVATE ${KOVO_MODULE_FLAGS})
  target_link_options(${M_NAME} PRIVATE
    -Wl,--version-script=${map} -Wl,-soname,${M_NAME}.so -Wl,--exclude-libs,ALL)
  target_link_libraries(${M_NAME} PRIVATE kovo_platform ${M_LIBS})
endfunction()

# kovo_archive(<name> <sources...>): one subsystem as a static archive of PIC objects.
function(kovo_archive name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${KOVO_MODULE_FLAGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kovo_platform kovo_common)
endfunction()

# kovo_module_link_files(<module> <library targets...>): names each library by its file alone,
# so that what the library itself links (GSSAPI and Kerberos, for the stand-in SDK) does not
# become one of the module's own dependencies. Each is named whether or not the module uses a
# symbol of it (--no-as-needed); a library target that is not defined where this runs stops the
# configuration.
function(kovo_module_link_files module)
  set(files "")
  foreach(lib ${ARGN})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "kovo_module_link_files(${module}): no library target ${lib}")
    endif()
    list(APPEND files $<TARGET_FILE:${lib}>)
    add_dependencies(${module} ${lib})
  endforeach()
  target_link_libraries(${module} PRIVATE
    -Wl,--push-state,--no-as-needed ${files} -Wl,--pop-state)
endfunction()
