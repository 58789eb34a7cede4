# The three kinds of target of the native check build, and the CTest entries they make. Every
# entry is registered twice: in this build (ctest --preset native-asan) and in the file
# NativeTests.cmake, which the cross build's CTest reads (cmake/NativeChecks.cmake).

# Appended to every entry's name (native-asan-64: "_64"), so that the cross build can run two
# native configurations side by side.
set(QV_NATIVE_TEST_SUFFIX "" CACHE STRING "Suffix of this configuration's CTest entries")

set(QV_NATIVE_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
set_property(GLOBAL PROPERTY QV_NATIVE_TEST_LINES "")

# qv_native_command_ctest(<name> <program> [args...]): one CTest entry running the program (a
# path or a generator expression), with the sanitizers' options.
function(qv_native_command_ctest entry program)
  set(name ${entry}${QV_NATIVE_TEST_SUFFIX})
  set(directory ${CMAKE_BINARY_DIR})
  add_test(NAME ${name} COMMAND ${program} ${ARGN} WORKING_DIRECTORY ${directory})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QV_NATIVE_TEST_ENV}" TIMEOUT 300)
  set(line "add_test(${name} \"${program}\"")
  foreach(argument ${ARGN})
    string(APPEND line " \"${argument}\"")
  endforeach()
  string(APPEND line ")\nset_tests_properties(${name} PROPERTIES WORKING_DIRECTORY \"${directory}\"")
  string(APPEND line " ENVIRONMENT \"${QV_NATIVE_TEST_ENV}\" TIMEOUT 300)\n")
  set_property(GLOBAL APPEND_STRING PROPERTY QV_NATIVE_TEST_LINES "${line}")
endfunction()

# qv_native_ctest(<name> <target> [args...]): one CTest entry running the target's program.
function(qv_native_ctest entry target)
  qv_native_command_ctest(${entry} "$<TARGET_FILE:${target}>" ${ARGN})
endfunction()

# qv_native_library(<name> <sources relative to the project root>...): a static library with no
# include folder of its own; its block gives it its folder's root and links the floors it stands on.
function(qv_native_library name)
  list(TRANSFORM ARGN PREPEND ${QV_ROOT}/ OUTPUT_VARIABLE sources)
  add_library(${name} STATIC ${sources})
endfunction()

# qv_native_gtest(<name> SOURCES ... LIBS ...): a GoogleTest program and its entry <name>.
# The coverage configuration builds the fuzz targets only: its objects' libFuzzer hooks are
# defined by libFuzzer alone there, with no sanitizer runtime to supply them.
function(qv_native_gtest name)
  if(QV_NATIVE_COVERAGE)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${QV_ROOT}/)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qvn_native_log GTest::gmock GTest::gtest_main)
  qv_native_ctest(${name} ${name})
endfunction()

# qv_native_fuzz(<target> SOURCES ... LIBS ...): the libFuzzer program <target>_fuzz for
# fuzz/<target>, and the entry native_fuzz_<target>_corpus that runs every input of its seed
# corpus once (what scripts/fuzz.sh finds is replayed by hand: see the README). Inputs that fail
# there are written to <build>/fuzz-artifacts/<target>/.
function(qv_native_fuzz target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${QV_ROOT}/)
  set(program ${target}_fuzz)
  add_executable(${program} ${T_SOURCES})
  target_link_libraries(${program} PRIVATE ${T_LIBS} qvn_fuzz_check qvn_native_log)
  target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  set(corpus ${QV_ROOT}/fuzz/${target}/corpus)
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${target} has no seed corpus ${corpus}")
  endif()
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts/${target})
  file(MAKE_DIRECTORY ${artifacts})
  qv_native_ctest(native_fuzz_${target}_corpus ${program} -runs=0 -timeout=60 -artifact_prefix=${artifacts}/ ${corpus})
  set_property(GLOBAL APPEND PROPERTY QV_NATIVE_FUZZ_TARGETS ${target})
endfunction()

# Writes NativeTests.cmake (the entries for the cross build's CTest) and fuzz-targets.txt (the
# targets and their programs, for scripts/fuzz.sh); registers native_floors_compile, whose cases
# are derived from FLOORS.md and the libraries registered here (cmake/FloorCases.cmake).
function(qv_native_write_test_file)
  include(${QV_ROOT}/cmake/FloorCases.cmake)
  qv_floor_cases(cases)
  set(work ${CMAKE_BINARY_DIR}/floors)
  file(GENERATE OUTPUT ${work}/FloorCases.cmake CONTENT "${cases}")
  qv_native_command_ctest(native_floors_compile ${CMAKE_COMMAND}
    -DCOMPILER=${CMAKE_CXX_COMPILER} -DOPTIONS=-m${QV_NATIVE_BITS} -DCASES=${work}/FloorCases.cmake
    -DWORK=${work} -P ${QV_ROOT}/cmake/CheckFloorsCompile.cmake)
  get_property(lines GLOBAL PROPERTY QV_NATIVE_TEST_LINES)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/NativeTests.cmake CONTENT "${lines}")
  get_property(targets GLOBAL PROPERTY QV_NATIVE_FUZZ_TARGETS)
  set(list "")
  foreach(target ${targets})
    string(APPEND list "${target} $<TARGET_FILE:${target}_fuzz>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${list}")
endfunction()
