# The second plug-in's own code as icoread-any32.dll has it, built for 32-bit
# Linux only to count its instructions under callgrind (see CountBound.cmake):
# the same sources, compiler and flags as the DLL, no vector lanes, the DLL's
# own memset, memcpy and memmove, and Debian's zlib from its static archive
# (zlib1g-dev:i386), which Debian builds with the stack protector, so the
# module links the C library for its check. The module's own code is not
# position-independent, as the DLL's is not: it is patched where it loads, as
# the DLL is by its relocations.
# Valgrind 3.19 cannot read GCC 12's default DWARF 5.
add_compile_options(-gdwarf-4)
find_path(CALLGRIND_INCLUDE_DIR valgrind/callgrind.h REQUIRED DOC "the folder that holds valgrind/callgrind.h")
find_library(ZLIB_ARCHIVE NAMES libz.a REQUIRED)
include(cmake/CountBound.cmake)
icoread_count_bound(
  SOURCES src/plugin/crt.cpp src/plugin/zlib_allocators.cpp
  OPTIONS ${ICOREAD_DLL_COMPILE_OPTIONS} -fno-pic
  LINK_OPTIONS -Wl,-z,notext
  LIBS ${ZLIB_ARCHIVE} gcc
  COUNT_LIBS ${ZLIB_ARCHIVE})
set_target_properties(icoread-any32_counted PROPERTIES POSITION_INDEPENDENT_CODE OFF)
set_source_files_properties(src/plugin/crt.cpp PROPERTIES COMPILE_OPTIONS "${ICOREAD_CRT_COMPILE_OPTIONS}")
