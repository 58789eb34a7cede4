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
# folder as one link, or with HEADERS only those headers, each as a link of its own; a link of an
# earlier configure that the list no longer names goes, so that a narrowed view is narrow at once.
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
  set(place ${root}/${folder})
  if(R_HEADERS AND IS_SYMLINK ${place})
    file(REMOVE ${place})              # a whole folder's link before: only the link goes
  elseif(NOT R_HEADERS AND IS_DIRECTORY ${place} AND NOT IS_SYMLINK ${place})
    file(REMOVE_RECURSE ${place})      # a folder of header links before, in the build tree
  endif()
  if(R_HEADERS)
    file(MAKE_DIRECTORY ${place})
    file(GLOB_RECURSE earlier LIST_DIRECTORIES false RELATIVE ${place} ${place}/*)
    foreach(link ${earlier})
      if(NOT link IN_LIST R_HEADERS)
        file(REMOVE ${place}/${link})
      endif()
    endforeach()
    foreach(header ${R_HEADERS})
      if(NOT EXISTS ${source}/${header})
        message(FATAL_ERROR "${source}/${header} is missing")
      endif()
      if(NOT IS_SYMLINK ${place}/${header})
        get_filename_component(directory ${place}/${header} DIRECTORY)
        file(MAKE_DIRECTORY ${directory})
        file(CREATE_LINK ${source}/${header} ${place}/${header} SYMBOLIC)
      endif()
    endforeach()
  else()
    file(MAKE_DIRECTORY ${root})
    if(NOT IS_SYMLINK ${place})
      file(CREATE_LINK ${source} ${place} SYMBOLIC)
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
