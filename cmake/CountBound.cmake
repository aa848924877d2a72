# The worst-case count of the second plug-in (bench/count_bound.cpp, run under
# callgrind by tools/bench.sh). Its exports are a module of their own that, as
# the DLL does, keeps every symbol but theirs to itself, so that the count's
# own copies of the reader's inline code and of zlib never stand in for the
# module's. In place of the system's file calls and heap the module calls the
# count's files in memory: bench/counted/system_files.h, ahead of src/file on
# its include path.
#   icoread_count_bound(SOURCES file... OPTIONS flag... LINK_OPTIONS flag...
#                       LIBS lib... COUNT_LIBS lib...)
# SOURCES join exports.cpp in the module, built with OPTIONS and linked with
# LINK_OPTIONS and LIBS; COUNT_LIBS go to the count itself.
function(icoread_count_bound)
  cmake_parse_arguments(ARG "" "" "SOURCES;OPTIONS;LINK_OPTIONS;LIBS;COUNT_LIBS" ${ARGN})
  icoread_plugin_sources(icoread-any32 generated)
  add_library(icoread-any32_counted SHARED src/plugin/exports.cpp ${ARG_SOURCES})
  set_target_properties(icoread-any32_counted PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/plugin/icoread.map)
  target_include_directories(icoread-any32_counted PRIVATE ${CMAKE_SOURCE_DIR}/bench/counted ${generated}
    ${ICOREAD_INCLUDES})
  target_compile_options(icoread-any32_counted PRIVATE ${ICOREAD_WARNINGS} ${ARG_OPTIONS})
  target_link_options(icoread-any32_counted PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/src/plugin/icoread.map
    ${ARG_LINK_OPTIONS})
  target_link_libraries(icoread-any32_counted PRIVATE ${ARG_LIBS})

  add_executable(count_bound bench/count_bound.cpp)
  # The module's file calls are the count's own functions.
  set_target_properties(count_bound PROPERTIES ENABLE_EXPORTS ON)
  target_include_directories(count_bound PRIVATE ${ICOREAD_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/support
    ${CALLGRIND_INCLUDE_DIR})
  target_compile_options(count_bound PRIVATE -O2 -Wall -Wextra -Werror)
  target_link_libraries(count_bound PRIVATE icoread-any32_counted ${ARG_COUNT_LIBS})
endfunction()
