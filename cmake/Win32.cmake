# The plug-in DLL as users drop it into the host, its Wine-run tests and the
# reference host.
set(BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${BIN_DIR})

# Python 3 writes the PE checksum and runs the interop and release tests.
# Debian's is tried before PATH: the interop test needs its Pillow, which
# another python3 earlier on PATH may lack. -DSYSTEM_PYTHON=... names another.
find_program(SYSTEM_PYTHON python3 HINTS /usr/bin REQUIRED)

enable_language(RC)

# zlib inflates the second plug-in's PNG images: Debian's libz-mingw-w64-dev,
# linked from its static archive into icoread-any32.dll only (the import
# library beside it would make the DLL need zlib1.dll). Of the archive the
# decoder's inflateInit2_, inflateValidate, inflate and inflateEnd take
# inflate.o, inffast.o, inftrees.o, adler32.o and crc32.o, none of which needs
# anything but memcpy.
# inflate.o also refers to zlib's default allocators zcalloc and zcfree, whose
# zutil.o calls malloc and free; the DLL defines them itself, as traps
# (src/plugin/zlib_allocators.cpp), so the linker never takes zutil.o. That
# needs no C runtime and no zlib built from source, and holds for any archive
# whose inflate.o uses the allocators it is given: the decoder always sets
# zalloc and zfree, which take the process heap through the file layer. Should
# a later zlib's inflate need another symbol, the -nostdlib link fails.
find_library(ZLIB_ARCHIVE NAMES libz.a REQUIRED)
set(ICOREAD_EXTRA_SOURCES_icoread-any32 src/plugin/zlib_allocators.cpp)
set(ICOREAD_EXTRA_LIBS_icoread-any32 ${ZLIB_ARCHIVE})
# The symbols each plug-in's own objects may take from outside, beside the
# file calls, the stack probe and the module's mem* functions: the second
# plug-in's heap calls, zlib's entry points and libgcc's 64-bit division,
# which the fitting's sums of large pictures need.
set(ICOREAD_OUTSIDE_SYMBOLS_icoread-any32
  __imp__GetProcessHeap@0 __imp__HeapAlloc@12 __imp__HeapFree@12 _inflateInit2_ _inflateValidate _inflate _inflateEnd _crc32 ___udivdi3)
# Each plug-in from the same sources: only its generated entry choice, export
# list name and version resource differ.
foreach(plugin ${ICOREAD_PLUGINS})
  icoread_plugin_sources(${plugin} generated)
  add_library(${plugin} SHARED
    src/plugin/exports.cpp
    src/plugin/dllmain.cpp
    src/plugin/crt.cpp
    ${generated}/${plugin}.def
    ${generated}/version.rc
    ${ICOREAD_EXTRA_SOURCES_${plugin}})
  set_target_properties(${plugin} PROPERTIES PREFIX "" OUTPUT_NAME ${plugin} RUNTIME_OUTPUT_DIRECTORY ${BIN_DIR})
  target_include_directories(${plugin} PRIVATE ${generated} ${ICOREAD_INCLUDES})
  # Freestanding (ICOREAD_DLL_COMPILE_OPTIONS): the module's only imports are
  # the kernel's three file calls.
  target_compile_options(${plugin} PRIVATE ${ICOREAD_WARNINGS} ${ICOREAD_DLL_COMPILE_OPTIONS})
  # The module raises and handles no exceptions of any kind, so it is marked
  # NO_SEH; ld leaves the PE checksum at 0, so it is written after the link.
  target_link_options(${plugin} PRIVATE -nostdlib -s
    -Wl,--entry,_DllMain@12 -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh -Wl,--no-insert-timestamp
    -Wl,--subsystem,windows:4.0 -Wl,--major-os-version,4 -Wl,--minor-os-version,0)
  target_link_libraries(${plugin} PRIVATE ${ICOREAD_EXTRA_LIBS_${plugin}} kernel32 gcc)
  add_custom_command(TARGET ${plugin} POST_BUILD
    COMMAND ${SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pe-checksum $<TARGET_FILE:${plugin}> VERBATIM)
endforeach()
set_source_files_properties(src/plugin/crt.cpp PROPERTIES COMPILE_OPTIONS "${ICOREAD_CRT_COMPILE_OPTIONS}")

# GoogleTest from Debian's sources (googletest), built with the same cross
# compiler: sources of the build machine, searched for outside the MinGW root.
find_path(GOOGLETEST_SOURCE_DIR googletest/include/gtest/gtest.h HINTS /usr/src/googletest
  NO_CMAKE_FIND_ROOT_PATH REQUIRED DOC "GoogleTest's source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# One Wine start per executable: each test program is one CTest entry, run by
# a runner that passes it only when GoogleTest's own summary says so. Each
# prefix lives in the build tree and says which Windows it is. One entry
# creates them all before any test, the later ones as copies of the first
# that share its files, and the tests wait for it rather than race to make
# them; after the tests another checks that no shared file was written.
set(WINE_VERSIONS win10 win7 winxp)
set(wine_boot_args)
set(wine_prefixes)
set(wine_fixtures)
foreach(version ${WINE_VERSIONS})
  set(prefix ${CMAKE_BINARY_DIR}/.wine)
  if(NOT version STREQUAL win10)
    set(prefix ${CMAKE_BINARY_DIR}/.wine-${version})
  endif()
  set(WINE_PREFIX_${version} ${prefix})
  list(APPEND wine_boot_args ${prefix} ${version})
  list(APPEND wine_prefixes ${prefix})
  list(APPEND wine_fixtures wine_${version})
endforeach()
add_test(NAME wine_boot COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-boot ${wine_boot_args})
add_test(NAME wine_prefixes_unshared COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-boot --unchanged ${wine_prefixes})
set_tests_properties(wine_boot PROPERTIES FIXTURES_SETUP "${wine_fixtures}" WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(wine_prefixes_unshared PROPERTIES FIXTURES_CLEANUP "${wine_fixtures}")

# Runs a Wine-built GoogleTest executable as one CTest entry in the prefix of
# a Windows version: icoread_wine_run(entry target version [ENV var=value...]).
function(icoread_wine_run entry target version)
  cmake_parse_arguments(RUN "" "" "ENV" ${ARGN})
  add_test(NAME ${entry} COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-gtest $<TARGET_FILE:${target}>)
  set_tests_properties(${entry} PROPERTIES FIXTURES_REQUIRED wine_${version} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    ENVIRONMENT "WINEPREFIX=${WINE_PREFIX_${version}};ICOREAD_WINDOWS=${version};${RUN_ENV}")
endfunction()

function(icoread_wine_test name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  # The tests' PNG builder compresses with zlib.
  target_link_libraries(${name} PRIVATE gtest gtest_main ${ZLIB_ARCHIVE})
  target_link_options(${name} PRIVATE -static)
  add_dependencies(${name} ${ICOREAD_PLUGINS})
  icoread_wine_run(${name} ${name} win10)
endfunction()

add_dependencies(plugins ${ICOREAD_PLUGINS})

add_subdirectory(tests/win32)
add_subdirectory(tools/host)

# Files from tools no one here wrote, checked against an independent decoder
# through the reference host: tests/interop/NAME.py.
function(icoread_interop_test name)
  add_test(NAME interop_${name}
    COMMAND ${SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tests/interop/${name}.py
      --wine ${CMAKE_SOURCE_DIR}/cmake/wine-run --host $<TARGET_FILE:icohost> --plugin $<TARGET_FILE:icoread>
      --plugin-any32 $<TARGET_FILE:icoread-any32>)
  # The scripts import each other: no bytecode for that in the work tree.
  set_tests_properties(interop_${name} PROPERTIES FIXTURES_REQUIRED wine_win10
    ENVIRONMENT "WINEPREFIX=${WINE_PREFIX_win10};PYTHONDONTWRITEBYTECODE=1")
endfunction()
# Icons from icotool, ImageMagick and Pillow.
find_program(ICOTOOL icotool)
if(ICOTOOL)
  icoread_interop_test(icotool_vs_pil)
endif()
# BMP files from Pillow and ImageMagick named .ico.
icoread_interop_test(bmp_vs_pil)

# The Wine benchmark sets the PNG reads beside stb_image, from Debian's
# libstb-dev header compiled in at -O2 for i686 (searched for outside the
# MinGW root, as the reference host's header), and zlib's inflate alone.
find_path(STB_IMAGE_INCLUDE_DIR stb_image.h HINTS /usr/include PATH_SUFFIXES stb
  NO_CMAKE_FIND_ROOT_PATH REQUIRED DOC "the folder that holds stb_image.h")
add_executable(wine_bench bench/wine_bench.cpp)
target_include_directories(wine_bench PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
target_include_directories(wine_bench SYSTEM PRIVATE ${STB_IMAGE_INCLUDE_DIR})
target_compile_options(wine_bench PRIVATE -O2 -Wall -Wextra -Werror)
target_link_libraries(wine_bench PRIVATE gtest ${ZLIB_ARCHIVE})
target_link_options(wine_bench PRIVATE -static)
add_dependencies(wine_bench ${ICOREAD_PLUGINS})

find_program(MINGW_NM i686-w64-mingw32-nm REQUIRED)
find_program(MINGW_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
foreach(plugin ${ICOREAD_PLUGINS})
  add_test(NAME win32_dll_objects_${plugin}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-dll-objects ${MINGW_NM} ${MINGW_OBJDUMP}
      "${ICOREAD_OUTSIDE_SYMBOLS_${plugin}}" "$<TARGET_OBJECTS:${plugin}>")
endforeach()
