# The native check build (native/, preset native-asan) as part of the cross build: built into
# <build>/native whenever this build is, and its CTest entries (native_...) run by this build's
# CTest, without Wine. The native build writes its entries to <build>/native/NativeTests.cmake;
# this build's CTest reads them through the file below, which reports a missing native build as a
# failing entry instead of leaving the checks out silently.
option(QV_NATIVE_CHECKS_WITH_BUILD "Build the native check build (clang, ASan, UBSan, libFuzzer) and run its tests" ON)
if(NOT QV_NATIVE_CHECKS_WITH_BUILD)
  return()
endif()

find_program(QV_NATIVE_CLANGXX clang++)
if(NOT QV_NATIVE_CLANGXX)
  message(FATAL_ERROR "clang++ not found for the native check build: run scripts/deps.sh "
                      "(or configure with -DQV_NATIVE_CHECKS_WITH_BUILD=OFF)")
endif()

include(ExternalProject)
set(QV_NATIVE_BINARY_DIR ${CMAKE_BINARY_DIR}/native)
ExternalProject_Add(native_checks
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QV_NATIVE_BINARY_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/native-stamps
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> --preset native-asan
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  # The native tree tracks its own sources: always let its build decide what is out of date.
  BUILD_ALWAYS ON)

set(qv_native_tests ${QV_NATIVE_BINARY_DIR}/NativeTests.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/NativeChecksTests.cmake
"if(EXISTS \"${qv_native_tests}\")
  include(\"${qv_native_tests}\")
else()
  add_test(native_checks_built /bin/sh -c \"echo 'the native check build is missing: build ${CMAKE_BINARY_DIR} first'; exit 1\")
endif()
")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/NativeChecksTests.cmake)
