# floors_compile: the floors hold in the compiler, not only in scripts/check-floors.sh. Each case
# compiles one include with the include path and definitions a target's own sources get: an
# include across a forbidden floor must fail for want of the header, an allowed one must compile.
# One line per case: qv_floor_case(<target> allows|refuses <header>).
set(qv_floor_cases "")
function(qv_floor_case target expectation header)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
    message(FATAL_ERROR "floors_compile: ${header} is missing (a refused include must name a real header)")
  endif()
  set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(line "qv_floor_check(${target} ${expectation} ${header} \"${includes}\" \"${defines}\")\n")
  set(qv_floor_cases "${qv_floor_cases}${line}" PARENT_SCOPE)
endfunction()

# plugin/: dns/, delayload/, environment/, the logging entry points, platform/.
qv_floor_case(qv_plugin allows dns/DNSPlugin.h)
qv_floor_case(qv_plugin allows delayload/PrepareDelayLoad.h)
qv_floor_case(qv_plugin allows environment/InstallationNamespace.h)
qv_floor_case(qv_plugin allows logging/QvZrbLog.h)
qv_floor_case(qv_plugin refuses logging/LoggerWin.h)
qv_floor_case(qv_plugin refuses settings/KPAPIClient.h)
qv_floor_case(qv_plugin refuses msgpack/EncodeIsolation.h)
qv_floor_case(qv_plugin refuses registry/Win32Registry.h)
# dns/: settings/, msgpack/, platform/, the logging entry points.
qv_floor_case(qv_dns allows settings/KPAPIClient.h)
qv_floor_case(qv_dns allows msgpack/EncodeIsolation.h)
qv_floor_case(qv_dns allows platform/KIV2Api.h)
qv_floor_case(qv_dns allows logging/LogLevels.h)
qv_floor_case(qv_dns refuses logging/LoggerWin.h)
qv_floor_case(qv_dns refuses delayload/PrepareDelayLoad.h)
qv_floor_case(qv_dns refuses environment/InstallationNamespace.h)
qv_floor_case(qv_dns refuses plugin/KIV2DNS.h)
# settings/: platform/, the logging entry points.
qv_floor_case(qv_settings allows platform/KPApi.h)
qv_floor_case(qv_settings allows logging/QvZrbLog.h)
qv_floor_case(qv_settings refuses logging/LoggerWin.h)
qv_floor_case(qv_settings refuses dns/DNSSettings.h)
qv_floor_case(qv_settings refuses msgpack/EncodeIsolation.h)
# environment/ and delayload/: registry/.
qv_floor_case(qv_environment allows registry/Win32Registry.h)
qv_floor_case(qv_environment refuses logging/QvZrbLog.h)
qv_floor_case(qv_environment refuses delayload/PrepareDelayLoad.h)
# Its text conversions come from base/ now: the registry wrapper is no longer its business.
qv_floor_case(qv_delayload allows base/Text.h)
qv_floor_case(qv_delayload refuses registry/Win32Registry.h)
qv_floor_case(qv_delayload refuses environment/SpecialFolder.h)
qv_floor_case(qv_delayload refuses logging/QvZrbLog.h)
# logging/ and registry/: base/ only.
qv_floor_case(qv_logging allows base/UniqueAny.h)
qv_floor_case(qv_logging allows logging/LoggerWin.h)
qv_floor_case(qv_logging refuses registry/Win32Registry.h)
qv_floor_case(qv_logging refuses settings/KPAPIClient.h)
qv_floor_case(qv_registry allows base/Text.h)
qv_floor_case(qv_registry refuses logging/QvZrbLog.h)
qv_floor_case(qv_registry refuses environment/SpecialFolder.h)
# msgpack/: nothing of the project. base/: nothing of the project.
qv_floor_case(qv_msgpack allows msgpack/MsgPackWriter.h)
qv_floor_case(qv_msgpack refuses base/UniqueAny.h)
qv_floor_case(qv_msgpack refuses platform/KPApi.h)
qv_floor_case(qv_base refuses registry/Win32Registry.h)
qv_floor_case(qv_base refuses logging/QvZrbLog.h)
# Beside: the stand-ins and the host, platform/ and base/ only.
qv_floor_case(standin_common allows platform/KPApi.h)
qv_floor_case(standin_common allows base/UniqueAny.h)
qv_floor_case(standin_common refuses logging/QvZrbLog.h)
qv_floor_case(standin_common refuses settings/KPAPIClient.h)
qv_floor_case(kiv2host allows platform/HosterPlugin.h)
qv_floor_case(kiv2host refuses plugin/KIV2DNS.h)
qv_floor_case(kiv2host refuses dns/DNSSettings.h)

get_directory_property(qv_floor_defines DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_DEFINITIONS)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/floors/FloorCases.cmake CONTENT "${qv_floor_cases}")
add_test(NAME floors_compile
  COMMAND ${CMAKE_COMMAND} "-DCOMPILER=${CMAKE_CXX_COMPILER}" "-DDEFINES=${qv_floor_defines}"
          -DCASES=${CMAKE_BINARY_DIR}/floors/FloorCases.cmake -DWORK=${CMAKE_BINARY_DIR}/floors
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckFloorsCompile.cmake)
