# The source-revision identifier of the build: the short commit id, or "unknown" outside a
# checkout. Regenerated on every build; the header only changes when the commit does.
set(QV_REVISION_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(source_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${QV_REVISION_DIR}/SourceRevision.h
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteSourceRevision.cmake
  BYPRODUCTS ${QV_REVISION_DIR}/SourceRevision.h
  COMMENT "Source revision")
add_library(source_revision_header INTERFACE)
target_include_directories(source_revision_header INTERFACE ${QV_REVISION_DIR})
add_dependencies(source_revision_header source_revision)
