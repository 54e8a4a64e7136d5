# Folders that grow by adding files: every .cpp/.h directly in a folder makes one target, added
# once the folder holds a .cpp, so several capabilities can grow one folder without editing a
# shared source list. Libraries named that do not exist yet (or are defined by folders added
# later) are skipped when the build is generated.

# The folder's sources in <out>, or an empty list when it holds no .cpp.
function(_tessaron_glob_sources out dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(_cpp ${_sources})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    set(_sources)
  endif()
  set(${out} ${_sources} PARENT_SCOPE)
endfunction()

# Each named library wrapped so that a missing one links nothing.
function(_tessaron_if_exists out)
  set(_libs)
  foreach(lib IN LISTS ARGN)
    list(APPEND _libs $<TARGET_NAME_IF_EXISTS:${lib}>)
  endforeach()
  set(${out} ${_libs} PARENT_SCOPE)
endfunction()

# tessaron_glob_library(name DIR dir [LIBS ...] [PUBLIC_LIBS ...])
function(tessaron_glob_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;PUBLIC_LIBS" ${ARGN})
  _tessaron_glob_sources(_sources ${ARG_DIR})
  if(NOT _sources)
    return()
  endif()
  _tessaron_if_exists(_public ${ARG_PUBLIC_LIBS})
  _tessaron_if_exists(_private ${ARG_LIBS})
  tessaron_add_library(${name} SOURCES ${_sources} PUBLIC_LIBS ${_public} LIBS ${_private})
endfunction()

# tessaron_glob_test(name DIR dir [GUI] LIBS ...): one test executable of every .cpp in DIR.
function(tessaron_glob_test name)
  cmake_parse_arguments(ARG "GUI" "DIR" "LIBS" ${ARGN})
  _tessaron_glob_sources(_sources ${ARG_DIR})
  if(NOT _sources)
    return()
  endif()
  _tessaron_if_exists(_libs ${ARG_LIBS})
  if(ARG_GUI)
    tessaron_add_test(${name} GUI SOURCES ${_sources} LIBS ${_libs})
  else()
    tessaron_add_test(${name} SOURCES ${_sources} LIBS ${_libs})
  endif()
endfunction()

# tessaron_glob_bench(name DIR dir LIBS ...): one benchmark executable of every .cpp in DIR.
function(tessaron_glob_bench name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  _tessaron_glob_sources(_sources ${ARG_DIR})
  if(NOT _sources)
    return()
  endif()
  _tessaron_if_exists(_libs ${ARG_LIBS})
  tessaron_add_bench(${name} SOURCES ${_sources} LIBS ${_libs})
endfunction()
