# Qt Help for the help window, and qhelpgenerator to build manuals at build time. Found once and
# global, so every folder that links the help window resolves Qt6::Help.
include_guard(GLOBAL)
find_package(Qt6 6.4 REQUIRED COMPONENTS Help ToolsTools GLOBAL)

# tessaron_add_help(target QHP project.qhp OUTPUT manual.qch)
# Builds the compressed manual whenever a file beside the .qhp changes. (The qhelpgenerator on
# PATH may be a Qt 5 wrapper; this is Qt 6's own.)
function(tessaron_add_help target)
  cmake_parse_arguments(ARG "" "QHP;OUTPUT" "" ${ARGN})
  get_filename_component(_dir ${ARG_QHP} DIRECTORY)
  get_filename_component(_outdir ${ARG_OUTPUT} DIRECTORY)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${_dir}/*)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_outdir}
    COMMAND Qt6::qhelpgenerator ${ARG_QHP} -o ${ARG_OUTPUT}
    DEPENDS ${_sources}
    COMMENT "Building help ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
