# Imported targets from pkg-config whose flags are the same on every configure.
#
# CMake's FindPkgConfig moves "-isystem DIR" from a package's flags into the target's include
# directories only when it runs pkg-config; a later configure rebuilds the target from the
# cached flags and leaves "-isystem DIR" among the compile options. The compile lines then
# change between the first and the second configure and every user of the target recompiles.

# Moves every -isystem directory of TARGET's compile options into its include directories.
function(kovo_pkg_stable_includes target)
  get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT options)
    set(options "")
  endif()
  if(NOT dirs)
    set(dirs "")
  endif()
  set(kept "")
  set(next_is_dir FALSE)
  foreach(o IN LISTS options)
    if(next_is_dir)
      list(APPEND dirs "${o}")
      set(next_is_dir FALSE)
    elseif(o STREQUAL "-isystem")
      set(next_is_dir TRUE)
    elseif(o MATCHES "^-isystem(.+)$")
      list(APPEND dirs "${CMAKE_MATCH_1}")
    else()
      list(APPEND kept "${o}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set_property(TARGET ${target} PROPERTY INTERFACE_COMPILE_OPTIONS "${kept}")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
endfunction()

# pkg_check_modules(PREFIX REQUIRED IMPORTED_TARGET ...) with PkgConfig::PREFIX made stable.
macro(kovo_pkg_check_modules prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
  kovo_pkg_stable_includes(PkgConfig::${prefix})
endmacro()
