# The same library sources on Linux with a POSIX file layer: unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, a plain build for Valgrind,
# the fuzz target, the benchmark and the sample generator.
find_package(GTest REQUIRED)
# zlib inflates the second plug-in's PNG images; natively the system's (zlib1g-dev).
find_package(ZLIB REQUIRED)
# Valgrind 3.19 cannot read clang's default DWARF 5.
add_compile_options(-gdwarf-4)

set(SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(NATIVE_SOURCES src/plugin/exports.cpp)
foreach(plugin ${ICOREAD_PLUGINS})
  icoread_plugin_sources(${plugin} ICOREAD_GENERATED_${plugin})
endforeach()

# The exports of icoread.dll linked into tests, tools and the fuzz target; the
# icon code's templates serve both entry choices in memory.
function(icoread_native_lib name)
  add_library(${name} STATIC ${NATIVE_SOURCES})
  target_include_directories(${name} PUBLIC ${ICOREAD_INCLUDES} PRIVATE ${ICOREAD_GENERATED_icoread})
  target_compile_options(${name} PRIVATE ${ICOREAD_WARNINGS} ${ARGN})
  target_link_options(${name} PUBLIC ${ARGN})
  target_link_libraries(${name} PUBLIC ZLIB::ZLIB)
endfunction()

icoread_native_lib(icoread_sanitized ${SANITIZE})
icoread_native_lib(icoread_plain)

# The five exports of each plug-in as a native shared library, for tools and
# outside benchmarks that load the reader as a host does: dlopen and the bare
# names. libicoread.so and libicoread-any32.so.
foreach(plugin ${ICOREAD_PLUGINS})
  add_library(${plugin}_shared SHARED ${NATIVE_SOURCES})
  set_target_properties(${plugin}_shared PROPERTIES OUTPUT_NAME ${plugin}
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/plugin/icoread.map)
  target_include_directories(${plugin}_shared PRIVATE ${ICOREAD_INCLUDES} ${ICOREAD_GENERATED_${plugin}})
  target_compile_options(${plugin}_shared PRIVATE ${ICOREAD_WARNINGS} -O2 -fno-exceptions -fno-rtti)
  target_link_options(${plugin}_shared PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/src/plugin/icoread.map
    -Wl,--no-undefined)
  target_link_libraries(${plugin}_shared PRIVATE ZLIB::ZLIB)
  add_dependencies(plugins ${plugin}_shared)
endforeach()

set(NATIVE_TEST_SOURCES
  tests/native/header_c_test.c
  tests/native/descriptor_test.cpp
  tests/native/size_test.cpp
  tests/native/exec_test.cpp
  tests/native/fit_test.cpp
  tests/native/png_test.cpp
  tests/native/bmp_test.cpp
  tests/native/shared_library_test.cpp
  tests/native/crt_test.cpp)
# The DLL's mem* functions, compiled as crt.cpp is for the DLL: without the
# compiler's own mem* calls, which would stand in for the loops under test.
set_source_files_properties(tests/native/crt_test.cpp PROPERTIES COMPILE_OPTIONS -fno-builtin
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/src/plugin)

function(icoread_native_test name lib)
  add_executable(${name} ${NATIVE_TEST_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror ${ARGN})
  target_link_libraries(${name} PRIVATE ${lib} GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE ICOREAD_SHARED_LIBRARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${name} plugins)
endfunction()

# The host header as C89, C++98 and C++20 hosts compile it.
add_test(NAME host_header_modes
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-header ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/native/header_c_test.c)

# The reader's folders include one way, from the ground up.
add_test(NAME source_layers
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-layers ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include ${ICOREAD_SOURCE_FOLDERS})

icoread_native_test(native_tests icoread_sanitized ${SANITIZE})
add_test(NAME native_tests COMMAND native_tests)

# The DLL's own code paths on the build machine: the library and the tests
# built for i386 without SSE2, as the DLL runs, so without vector lanes
# (lanes.h) and through the plain loops the native build never takes. Beside
# them GoogleTest from Debian's sources (googletest) and zlib's i386 archive
# (zlib1g-dev:i386), for the same target. The shared library test loads the
# native libraries, which an i386 process cannot.
set(NO_LANES -m32 -march=i686)
find_path(GOOGLETEST_SOURCE_DIR googletest/include/gtest/gtest.h HINTS /usr/src/googletest REQUIRED
  DOC "GoogleTest's source tree")
find_library(ZLIB_I386_ARCHIVE libz.a PATHS /usr/lib/i386-linux-gnu NO_DEFAULT_PATH REQUIRED
  DOC "zlib's i386 archive")
set(gtest_root ${GOOGLETEST_SOURCE_DIR}/googletest)
add_library(gtest_no_lanes STATIC ${gtest_root}/src/gtest-all.cc ${gtest_root}/src/gtest_main.cc)
target_include_directories(gtest_no_lanes SYSTEM PUBLIC ${gtest_root}/include PRIVATE ${gtest_root})
target_compile_options(gtest_no_lanes PUBLIC ${NO_LANES})
target_link_options(gtest_no_lanes PUBLIC ${NO_LANES} -pthread)
add_library(icoread_no_lanes STATIC ${NATIVE_SOURCES})
target_include_directories(icoread_no_lanes PUBLIC ${ICOREAD_INCLUDES} PRIVATE ${ICOREAD_GENERATED_icoread})
target_compile_options(icoread_no_lanes PRIVATE ${ICOREAD_WARNINGS} PUBLIC ${NO_LANES})
target_link_libraries(icoread_no_lanes PUBLIC ${ZLIB_I386_ARCHIVE})
set(NO_LANES_TEST_SOURCES ${NATIVE_TEST_SOURCES})
list(REMOVE_ITEM NO_LANES_TEST_SOURCES tests/native/shared_library_test.cpp)
add_executable(native_tests_no_lanes ${NO_LANES_TEST_SOURCES})
target_include_directories(native_tests_no_lanes PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_options(native_tests_no_lanes PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(native_tests_no_lanes PRIVATE ICOREAD_WITHOUT_LANES)
target_link_libraries(native_tests_no_lanes PRIVATE icoread_no_lanes gtest_no_lanes)
add_test(NAME native_tests_no_lanes COMMAND native_tests_no_lanes)

# Memcheck wants the uninstrumented build; any report fails the run.
icoread_native_test(native_tests_plain icoread_plain)
find_program(VALGRIND valgrind)
if(VALGRIND)
  add_test(NAME native_memcheck COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=99
    --leak-check=full --track-origins=yes -q $<TARGET_FILE:native_tests_plain>)
  set_tests_properties(native_memcheck PROPERTIES ENVIRONMENT ICOREAD_SWEEP_STEP=7 TIMEOUT 1200)
endif()

add_executable(make_samples tools/samples/make_samples.cpp)
target_include_directories(make_samples PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/include)
target_compile_options(make_samples PRIVATE -Wall -Wextra -Werror)
target_link_libraries(make_samples PRIVATE ZLIB::ZLIB)

# Coverage-guided fuzzing of both reading operations (libFuzzer needs clang).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  function(icoread_fuzz_target name lib)
    add_executable(${name} fuzz/fuzz_read.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Werror -fsanitize=fuzzer ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${lib})
  endfunction()
  icoread_native_lib(icoread_fuzz ${SANITIZE} -fsanitize=fuzzer-no-link)
  icoread_fuzz_target(fuzz_read icoread_fuzz ${SANITIZE})
  # The same target with source coverage, to replay a corpus and report what it reached.
  # The target itself is instrumented too: the in-memory entry choices, which
  # alone reach the second plug-in's code, are instantiated there.
  icoread_native_lib(icoread_cov -fprofile-instr-generate -fcoverage-mapping)
  icoread_fuzz_target(fuzz_read_cov icoread_cov -fprofile-instr-generate -fcoverage-mapping)
  # Every kept finding and every generated seed, replayed: the same result
  # every time. `make fuzz` runs the timed campaign.
  add_test(NAME fuzz_regressions_and_seeds
    COMMAND ${CMAKE_SOURCE_DIR}/tools/fuzz.sh ${CMAKE_BINARY_DIR} 0)
endif()

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(native_bench bench/native_bench.cpp)
  target_include_directories(native_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(native_bench PRIVATE -O2 -Wall -Wextra -Werror)
  target_link_libraries(native_bench PRIVATE icoread_bench benchmark::benchmark)
  icoread_native_lib(icoread_bench -O2)
endif()

# The PNG reads beside other decoders (see tools/bench.sh): Debian's
# stb_image header, compiled in at -O2 as the shared library is, libspng and
# libpng.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb DOC "the folder that holds stb_image.h")
find_path(SPNG_INCLUDE_DIR spng.h)
find_library(SPNG_LIBRARY spng)
find_package(PNG QUIET)
if(STB_INCLUDE_DIR AND SPNG_INCLUDE_DIR AND SPNG_LIBRARY AND PNG_FOUND)
  add_executable(peer_bench bench/peer_bench.cpp)
  target_include_directories(peer_bench PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
  target_include_directories(peer_bench SYSTEM PRIVATE ${STB_INCLUDE_DIR} ${SPNG_INCLUDE_DIR})
  target_compile_options(peer_bench PRIVATE -O2 -Wall -Wextra -Werror)
  target_link_libraries(peer_bench PRIVATE ${SPNG_LIBRARY} PNG::PNG ZLIB::ZLIB ${CMAKE_DL_LIBS})
  add_dependencies(peer_bench icoread-any32_shared)
endif()

# Instructions per call, counted under callgrind (see tools/bench.sh).
find_path(CALLGRIND_INCLUDE_DIR valgrind/callgrind.h DOC "the folder that holds valgrind/callgrind.h")
if(CALLGRIND_INCLUDE_DIR)
  add_executable(count_instructions bench/count_instructions.cpp)
  target_include_directories(count_instructions PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support
    ${CALLGRIND_INCLUDE_DIR})
  target_compile_options(count_instructions PRIVATE -O2 -Wall -Wextra -Werror)
  target_link_libraries(count_instructions PRIVATE ${CMAKE_DL_LIBS} ZLIB::ZLIB)
  add_dependencies(count_instructions icoread_shared icoread-any32_shared)
  # The worst case of the second plug-in over the fuzz corpus, in memory.
  add_executable(count_bound bench/count_bound.cpp)
  target_include_directories(count_bound PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CALLGRIND_INCLUDE_DIR})
  target_compile_options(count_bound PRIVATE -O2 -Wall -Wextra -Werror)
  target_link_libraries(count_bound PRIVATE icoread_plain)
endif()

# The files the benchmark reads, written natively before it runs.
add_executable(bench_inputs bench/bench_inputs.cpp)
target_include_directories(bench_inputs PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_options(bench_inputs PRIVATE -O2 -Wall -Wextra -Werror)
target_link_libraries(bench_inputs PRIVATE ZLIB::ZLIB)
