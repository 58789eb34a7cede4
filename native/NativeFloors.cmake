# native_floors_compile: the floors hold in the native check build's compiler too. Each case
# compiles one include with the include path and definitions a library's own sources get: an
# include across a forbidden floor must fail for want of the header, an allowed one must compile.
# One line per case: qv_native_floor_case(<target> allows|refuses <header>).

# logging/'s text functions: base/ only; the stand-in's capture sits above them.
qv_native_floor_case(qvn_log_text allows logging/LogText.h)
qv_native_floor_case(qvn_log_text refuses registry/TextUnits.h)
qv_native_floor_case(qvn_log_text refuses settings/JsonText.h)
qv_native_floor_case(qvn_log_text refuses tests/support/ProcessLogLines.h)
# msgpack/: nothing of the project.
qv_native_floor_case(qvn_msgpack allows msgpack/MsgPackWriter.h)
qv_native_floor_case(qvn_msgpack refuses base/UniqueAnyCore.h)
qv_native_floor_case(qvn_msgpack refuses logging/QvZrbLog.h)
qv_native_floor_case(qvn_msgpack refuses platform/KIV2Api.h)
# settings/: base/, the logging entry points; nothing of the logger's inside, of dns/ or msgpack/.
qv_native_floor_case(qvn_settings_parse allows base/UniqueAnyCore.h)
qv_native_floor_case(qvn_settings_parse allows logging/QvZrbLog.h)
qv_native_floor_case(qvn_settings_parse refuses logging/LogText.h)
qv_native_floor_case(qvn_settings_parse refuses dns/DNSSettings.h)
qv_native_floor_case(qvn_settings_parse refuses msgpack/EncodeIsolation.h)
qv_native_floor_case(qvn_settings_parse refuses tests/support/ProcessLogLines.h)
# dns/: settings/' interfaces, msgpack/, platform/, the logging entry points.
if(TARGET qvn_dns_settings)
  qv_native_floor_case(qvn_dns_settings allows settings/IKPAPIHandler.h)
  qv_native_floor_case(qvn_dns_settings allows msgpack/EncodeIsolation.h)
  qv_native_floor_case(qvn_dns_settings allows platform/KIV2Api.h)
  qv_native_floor_case(qvn_dns_settings allows logging/QvZrbLog.h)
  qv_native_floor_case(qvn_dns_settings refuses settings/JsonText.h)
  qv_native_floor_case(qvn_dns_settings refuses logging/LogLine.h)
  qv_native_floor_case(qvn_dns_settings refuses environment/NamespaceFile.h)
  qv_native_floor_case(qvn_dns_settings refuses tests/support/ProcessLogLines.h)
endif()
# The stand-ins: never the plug-in's own folders.
qv_native_floor_case(qvn_blob_decoder allows standins/kiv2_api32/DriverBlobDecoder.h)
qv_native_floor_case(qvn_blob_decoder refuses msgpack/MsgPackWriter.h)
qv_native_floor_case(qvn_blob_decoder refuses logging/QvZrbLog.h)
# environment/, registry/, delayload/: no logging, nothing beside.
qv_native_floor_case(qvn_namespace_file allows environment/NamespaceFile.h)
qv_native_floor_case(qvn_namespace_file refuses logging/QvZrbLog.h)
qv_native_floor_case(qvn_namespace_file refuses delayload/pefix/PeImage.h)
qv_native_floor_case(qvn_text_units allows registry/TextUnits.h)
qv_native_floor_case(qvn_text_units refuses logging/QvZrbLog.h)
qv_native_floor_case(qvn_text_units refuses environment/NamespaceFile.h)
qv_native_floor_case(qvn_pefix allows delayload/pefix/PeImage.h)
qv_native_floor_case(qvn_pefix refuses environment/NamespaceFile.h)
qv_native_floor_case(qvn_pefix refuses logging/QvZrbLog.h)
