# Tests and benchmarks run under Wine in private prefixes of the build tree:
#   wine64: a 64-bit prefix (a 32-bit process on 64-bit Windows, WoW64 registry views)
#   wine32: a 32-bit prefix (WINEARCH=win32, 32-bit Windows)
# A fixture test creates a missing prefix, so a single test can run on its own.
set(QV_WINEPREFIX_64 ${CMAKE_BINARY_DIR}/wine64)
set(QV_WINEPREFIX_32 ${CMAKE_BINARY_DIR}/wine32)

# The Wine environment has one place, scripts/wine-env.sh, which the scripts source: its exported
# NAME=value lines go to every test and benchmark, with TZ from its QV_TEST_TZ.
set(QV_WINE_ENV_FILE ${CMAKE_SOURCE_DIR}/scripts/wine-env.sh)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_WINE_ENV_FILE})
file(STRINGS ${QV_WINE_ENV_FILE} qv_wine_env_lines REGEX "^(export )?[A-Z_][A-Z0-9_]*=")
set(QV_WINE_ENV "")
foreach(line ${qv_wine_env_lines})
  string(REGEX REPLACE "^export " "" assignment "${line}")
  if(assignment MATCHES "^QV_TEST_TZ=(.*)$")
    set(qv_wine_env_tz "${CMAKE_MATCH_1}")
  elseif(NOT line STREQUAL assignment)
    list(APPEND QV_WINE_ENV "${assignment}")
  endif()
endforeach()
if(NOT QV_WINE_ENV OR NOT qv_wine_env_tz)
  message(FATAL_ERROR "${QV_WINE_ENV_FILE}: no exported Wine settings or no QV_TEST_TZ")
endif()
set(QV_TEST_TZ "${qv_wine_env_tz}" CACHE STRING "Fixed time zone of the test runs (default from scripts/wine-env.sh)")

add_test(NAME wineprefix64 COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${QV_WINEPREFIX_64} win64)
add_test(NAME wineprefix32 COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${QV_WINEPREFIX_32} win32)
set_tests_properties(wineprefix64 PROPERTIES FIXTURES_SETUP wine64 TIMEOUT 600)
set_tests_properties(wineprefix32 PROPERTIES FIXTURES_SETUP wine32 TIMEOUT 600)

# qv_wine_environment(<out-var> 64|32): the environment of a run in that prefix, as a list.
function(qv_wine_environment out bits)
  set(${out} "WINEPREFIX=${QV_WINEPREFIX_${bits}};${QV_WINE_ENV};TZ=${QV_TEST_TZ}" PARENT_SCOPE)
endfunction()

# qv_add_wine_test(NAME <test> TARGET <exe target> [PREFIX 64|32] [ARGS ...] [ENVIRONMENT ...]
#                  [WORKING_DIRECTORY dir] [TIMEOUT s])
# One CTest entry per test executable: the executable runs all of its cases.
function(qv_add_wine_test)
  cmake_parse_arguments(T "" "NAME;TARGET;PREFIX;WORKING_DIRECTORY;TIMEOUT" "ARGS;ENVIRONMENT" ${ARGN})
  if(NOT T_PREFIX)
    set(T_PREFIX 64)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_TARGET} ${T_ARGS} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  qv_wine_environment(env ${T_PREFIX})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${env};${T_ENVIRONMENT}"
    FIXTURES_REQUIRED wine${T_PREFIX}
    TIMEOUT ${T_TIMEOUT})
endfunction()

# qv_add_gtest(<target> SOURCES ... LIBS ... [PREFIX 64|32] [ENVIRONMENT ...])
# A GoogleTest executable and its CTest entry.
function(qv_add_gtest target)
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;ARGS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT T_PREFIX)
    set(T_PREFIX 64)
  endif()
  qv_add_wine_test(NAME ${target} TARGET ${target} PREFIX ${T_PREFIX} ARGS ${T_ARGS}
                   ENVIRONMENT ${T_ENVIRONMENT} TIMEOUT ${T_TIMEOUT})
endfunction()

# Benchmarks: `cmake --build <dir> --target bench` builds and runs each one under Wine.
add_custom_target(bench_prefix
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${QV_WINEPREFIX_64} win64
  COMMENT "Wine prefix for benchmarks")
add_custom_target(bench)
function(qv_add_benchmark target)
  qv_wine_environment(env 64)
  add_custom_target(run_${target}
    COMMAND ${CMAKE_COMMAND} -E env ${env}
            wine $<TARGET_FILE:${target}> ${ARGN}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DEPENDS ${target} bench_prefix
    USES_TERMINAL)
  add_dependencies(bench run_${target})
endfunction()
