# cmake -DWINDRES=windres -DIMAGE=kiv2_dns32.dll -DVERSION=a.b.c.d -DEXPECTED=VersionResource.rc.in
#       -P CheckVersionResource.cmake
# The image's resources, as windres writes them back out, are exactly the version resource of
# VersionResource.rc.in with the project's version filled in: the numbers and the strings.
execute_process(COMMAND ${WINDRES} -i ${IMAGE} -O rc
                RESULT_VARIABLE rc OUTPUT_VARIABLE actual ERROR_VARIABLE error)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres cannot read ${IMAGE}: ${error}")
endif()
set(QV_VERSION ${VERSION})
string(REPLACE "." ", " QV_VERSION_COMMAS "${VERSION}")
file(READ ${EXPECTED} template)
string(CONFIGURE "${template}" expected @ONLY)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "the resources of ${IMAGE} differ from the expected version resource:\n${actual}")
endif()
message("version resource of ${IMAGE}: ${VERSION}")
