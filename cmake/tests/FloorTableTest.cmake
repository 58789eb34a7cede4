# cmake -DWORK=dir -P FloorTableTest.cmake
# The floor table's own rules (cmake/FloorTable.cmake): each case writes a small tree with a table
# of its own into WORK, reads it in a cmake process of its own, and expects the table read, or
# the configure stopped with the message that names the broken rule.
cmake_minimum_required(VERSION 3.25)
if(QV_FLOOR_ROOT)
  include(${CMAKE_CURRENT_LIST_DIR}/../FloorTable.cmake)
  set(answers "")
  foreach(pair "mid:face;mid" "mid;mid:face" "mid:face;mid:wide" "mid:wide;mid:face" "json;json" "low;mid")
    list(GET pair 0 entry)
    list(GET pair 1 other)
    qv_floor_within(inside ${entry} ${other})
    list(APPEND answers "${entry} in ${other} ${inside}")
  endforeach()
  string(JOIN ", " answers ${answers})
  message("read ${QV_FLOOR_FOLDERS}: ${answers}")
  return()
endif()

set(qv_rows_ok
  "| top | 2 | mid:face low json | mid:face |"
  "| mid | 1 | low | low |"
  "| low | 0 | | |"
  "| tests | beside | * | |")
set(qv_failures 0)

# qv_table_case(<name> <expected text> [WITHOUT_HEADER] <row>...): a tree of the folders top, mid,
# low and tests (mid holding Face.h unless WITHOUT_HEADER, and Back.h), whose table has the given
# folder rows, the views mid:face (Face.h) and mid:wide (Face.h Back.h) and json beside the project.
function(qv_table_case name expected)
  cmake_parse_arguments(C "WITHOUT_HEADER" "" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(root ${WORK}/floor-table/${folder})
  file(REMOVE_RECURSE ${root})
  foreach(sub top mid low tests)
    file(MAKE_DIRECTORY ${root}/${sub})
  endforeach()
  if(NOT C_WITHOUT_HEADER)
    file(WRITE ${root}/mid/Face.h "")
  endif()
  file(WRITE ${root}/mid/Back.h "")
  string(JOIN "\n" rows ${C_UNPARSED_ARGUMENTS})
  file(WRITE ${root}/FLOORS.md "# Floors\n\n| Folder | Floor | Stands on | Hands on |\n|---|---|---|---|\n${rows}\n\n"
    "| View | Headers |\n|---|---|\n| mid:face | Face.h |\n| mid:wide | Face.h Back.h |\n\n| Name | What |\n|---|---|\n| json | beside |\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DQV_FLOOR_ROOT=${root} -P ${CMAKE_CURRENT_LIST_FILE}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  string(FIND "${output}" "${expected}" found)
  if(found EQUAL -1)
    message("FAIL ${name}: expected \"${expected}\", got: ${output}")
    math(EXPR failures "${qv_failures} + 1")
    set(qv_failures ${failures} PARENT_SCOPE)
  else()
    message("ok ${name}")
  endif()
endfunction()

qv_table_case("a sound table" "read top;mid;low;tests: mid:face in mid TRUE, mid in mid:face FALSE, mid:face in mid:wide TRUE, mid:wide in mid:face FALSE, json in json TRUE, low in mid FALSE"
  ${qv_rows_ok})
qv_table_case("an arrow up" "low (floor 0) stands on mid (floor 1), which is not below it"
  "| top | 2 | mid:face low | |" "| mid | 1 | low | |" "| low | 0 | mid | |" "| tests | beside | * | |")
qv_table_case("a floor standing on its own level" "mid (floor 1) stands on low (floor 1), which is not below it"
  "| top | 2 | mid:face low | |" "| mid | 1 | low | |" "| low | 1 | | |" "| tests | beside | * | |")
qv_table_case("floors compared as numbers" "read top;mid;low;tests"
  "| top | 10 | mid:face low | |" "| mid | 9 | low | |" "| low | 0 | | |" "| tests | beside | * | |")
qv_table_case("standing on a folder beside" "top stands on tests, which is beside the floors"
  "| top | 2 | mid:face low tests | |" "| mid | 1 | low | |" "| low | 0 | | |" "| tests | beside | * | |")
qv_table_case("standing on an unknown folder" "top stands on attic, which is no folder of the table"
  "| top | 2 | attic | |" "| mid | 1 | low | |" "| low | 0 | | |" "| tests | beside | * | |")
qv_table_case("standing on an unknown view" "top stands on mid:back, which is no view of the table"
  "| top | 2 | mid:back | |" "| mid | 1 | low | |" "| low | 0 | | |" "| tests | beside | * | |")
qv_table_case("handing on more than it stands on" "top hands on mid, which it does not stand on"
  "| top | 2 | mid:face low | mid |" "| mid | 1 | low | |" "| low | 0 | | |" "| tests | beside | * | |")
qv_table_case("a folder that is missing" "the folder ghost is missing"
  ${qv_rows_ok} "| ghost | 0 | | |")
qv_table_case("a floor that is no number" "low's floor is a number or \"beside\", not \"first\""
  "| top | 2 | mid:face low | |" "| mid | 1 | low | |" "| low | first | | |" "| tests | beside | * | |")
qv_table_case("a view's header that is missing" "the view mid:face names mid/Face.h, which is missing"
  WITHOUT_HEADER ${qv_rows_ok})
qv_table_case("a row short of a cell" "a folder's row has four cells: | low | 0 | |"
  "| top | 2 | mid:face low | |" "| mid | 1 | low | |" "| low | 0 | |" "| tests | beside | * | |")

if(qv_failures GREATER 0)
  message(FATAL_ERROR "${qv_failures} floor table cases failed")
endif()
message("the floor table keeps its rules")
