# The floors as include roots. A folder's headers are written "folder/File.h" from the source
# root, but the source root itself is on no include path: each folder has a root of its own in the
# build tree, <build>/include/<folder>, holding one link <folder> -> the source folder. A target
# gets the roots of the targets it links, so the link graph decides what an include can reach, and
# an include across a forbidden floor fails to compile (the floors_compile test shows it).
#
# Static libraries link the floors below them PRIVATE where their own headers do not include
# them: the libraries still reach the link line, their headers do not reach the consumer.
set(QV_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# qv_include_root(<out-var> <folder> [<root name>] [HEADERS <header>...])
# Makes <build>/include/<root name>/<folder> (root name defaults to the folder): the whole source
# folder as one link, or with HEADERS only those headers, each as a link of its own.
function(qv_include_root out folder)
  cmake_parse_arguments(R "" "" "HEADERS" ${ARGN})
  set(name ${folder})
  if(R_UNPARSED_ARGUMENTS)
    list(GET R_UNPARSED_ARGUMENTS 0 name)
  endif()
  set(source ${CMAKE_SOURCE_DIR}/${folder})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "${source} is missing")
  endif()
  set(root ${QV_INCLUDE_ROOTS}/${name})
  if(R_HEADERS)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${R_HEADERS})
      if(NOT EXISTS ${source}/${header})
        message(FATAL_ERROR "${source}/${header} is missing")
      endif()
      if(NOT IS_SYMLINK ${root}/${folder}/${header})
        file(CREATE_LINK ${source}/${header} ${root}/${folder}/${header} SYMBOLIC)
      endif()
    endforeach()
  else()
    file(MAKE_DIRECTORY ${root})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
    endif()
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# qv_folder_includes(<target> <scope> <folder>...): the folders' roots on the target's include path.
function(qv_folder_includes target scope)
  foreach(folder ${ARGN})
    qv_include_root(root ${folder})
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()
