# Header-only libraries from the Debian packages, exposed through folders of their own:
# putting /usr/include itself on the cross compiler's search path breaks MinGW's headers.
set(QV_THIRD_PARTY ${CMAKE_BINARY_DIR}/third_party)

function(qv_link_headers target_dir)
  file(MAKE_DIRECTORY ${target_dir})
  foreach(entry ${ARGN})
    get_filename_component(name ${entry} NAME)
    if(NOT EXISTS ${entry})
      message(FATAL_ERROR "${entry} is missing: run scripts/deps.sh")
    endif()
    if(NOT EXISTS ${target_dir}/${name})
      file(CREATE_LINK ${entry} ${target_dir}/${name} SYMBOLIC)
    endif()
  endforeach()
endfunction()

qv_link_headers(${QV_THIRD_PARTY}/json/include /usr/include/nlohmann)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${QV_THIRD_PARTY}/json/include)
qv_floor_external(json nlohmann_json)

# msgpack-cxx serves only as an independent decoder in tests and as the benchmark's yardstick.
qv_link_headers(${QV_THIRD_PARTY}/msgpack/include /usr/include/msgpack.hpp /usr/include/msgpack)
add_library(msgpack_cxx INTERFACE)
target_include_directories(msgpack_cxx SYSTEM INTERFACE ${QV_THIRD_PARTY}/msgpack/include)
target_compile_definitions(msgpack_cxx INTERFACE MSGPACK_NO_BOOST)

# GoogleTest from the Debian source package.
set(QV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QV_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${QV_GTEST_SOURCE}: run scripts/deps.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
