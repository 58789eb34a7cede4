# The product version, typed once in project(VERSION ...): ProductVersion.h for the plug-in's
# version resource and its log line. Written at configure time, only when the version changes.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project(VERSION ${PROJECT_VERSION}): four numbers expected")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProductVersion.h.in ${CMAKE_BINARY_DIR}/generated/version/ProductVersion.h @ONLY)
add_library(product_version_header INTERFACE)
target_include_directories(product_version_header INTERFACE ${CMAKE_BINARY_DIR}/generated/version)
