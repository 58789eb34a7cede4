# The cross build's checks of the floors (FLOORS.md), beside include_floors (the text check, run on
# the sources by tests/):
#   floors_compile       the walls hold in the compiler: its cases are derived from the table and
#                        the targets the folders registered (cmake/FloorCases.cmake); an include
#                        across a wall must fail for want of the header, an allowed one compile.
#   floors_table_rules   the table's own rules refuse a table that breaks them (cmake/tests).
#   floors_include_roots an include root follows its list of headers across configures.
#   include_floors_rules the text check's cases on a small tree of its own (scripts/tests).
include(${CMAKE_CURRENT_LIST_DIR}/FloorCases.cmake)
qv_floor_cases(qv_floor_case_lines)
get_directory_property(qv_floor_defines DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_DEFINITIONS)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/floors/FloorCases.cmake CONTENT "${qv_floor_case_lines}")
add_test(NAME floors_compile
  COMMAND ${CMAKE_COMMAND} "-DCOMPILER=${CMAKE_CXX_COMPILER}" "-DDEFINES=${qv_floor_defines}"
          -DCASES=${CMAKE_BINARY_DIR}/floors/FloorCases.cmake -DWORK=${CMAKE_BINARY_DIR}/floors
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckFloorsCompile.cmake)
add_test(NAME floors_table_rules
  COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/floors-tests
          -P ${CMAKE_SOURCE_DIR}/cmake/tests/FloorTableTest.cmake)
add_test(NAME floors_include_roots
  COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/floors-tests
          -P ${CMAKE_SOURCE_DIR}/cmake/tests/IncludeRootTest.cmake)
add_test(NAME include_floors_rules
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/tests/check-floors-test.sh ${CMAKE_BINARY_DIR}/floors-tests)
