# The native check build (native/) as part of the cross build: the presets native-asan (32-bit,
# as the DLL) and native-asan-64 built into <build>/native and <build>/native64 whenever this build
# is, and their CTest entries (native_..., the 64-bit ones ending in _64) run by this build's
# CTest, without Wine. Each native build writes its entries to NativeTests.cmake in its folder;
# this build's CTest reads them through the file below, which reports a native build that is
# missing as a failing entry instead of leaving its checks out silently.
option(QV_NATIVE_CHECKS_WITH_BUILD "Build the native check build (clang, ASan, UBSan, libFuzzer) and run its tests" ON)
option(QV_NATIVE_CHECKS_64 "Also the 64-bit native check build" ON)
if(NOT QV_NATIVE_CHECKS_WITH_BUILD)
  return()
endif()

find_program(QV_NATIVE_CLANGXX clang++)
if(NOT QV_NATIVE_CLANGXX)
  message(FATAL_ERROR "clang++ not found for the native check build: run scripts/deps.sh "
                      "(or configure with -DQV_NATIVE_CHECKS_WITH_BUILD=OFF)")
endif()

include(ExternalProject)
set(qv_native_builds native-asan native)
if(QV_NATIVE_CHECKS_64)
  list(APPEND qv_native_builds native-asan-64 native64)
endif()
set(qv_native_include "")
while(qv_native_builds)
  list(POP_FRONT qv_native_builds preset folder)
  set(binary ${CMAKE_BINARY_DIR}/${folder})
  ExternalProject_Add(${folder}_checks
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${binary}
    PREFIX ${CMAKE_BINARY_DIR}/${folder}-stamps
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> --preset ${preset}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    INSTALL_COMMAND ""
    # The native tree tracks its own sources: always let its build decide what is out of date.
    BUILD_ALWAYS ON)
  string(APPEND qv_native_include
"if(EXISTS \"${binary}/NativeTests.cmake\")
  include(\"${binary}/NativeTests.cmake\")
else()
  add_test(native_checks_built_${folder} /bin/sh -c \"echo 'the native check build ${binary} is missing: build ${CMAKE_BINARY_DIR} first'; exit 1\")
endif()
")
endwhile()
file(WRITE ${CMAKE_BINARY_DIR}/NativeChecksTests.cmake "${qv_native_include}")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/NativeChecksTests.cmake)
