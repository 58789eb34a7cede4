# qv_fix_delay_imports(<target>)
# For a DLL or EXE that links dlltool -y delay-load libraries (and qv_delayload): links it with a
# map file and, after every link, records its delay-load descriptors in the PE header's
# delay-import directory (data directory 13), which GNU ld leaves empty. The step fails the build
# when the descriptors cannot be found or do not form one terminated array, or when the project's
# delay-load helper is not linked in.
function(qv_fix_delay_imports target)
  get_property(tool GLOBAL PROPERTY QV_FIX_DELAY_IMPORTS_TOOL)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.delay.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  add_dependencies(${target} qv_fix_delay_imports_tool)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tool} $<TARGET_FILE:${target}> ${map}
    COMMENT "Delay-import directory of ${target}"
    VERBATIM)
  set_property(TARGET ${target} PROPERTY QV_DELAY_IMPORTS_FIXED ON)
endfunction()
