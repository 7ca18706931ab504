# Builds the installer of a newer version from the package's folder, for the upgrade test: the
# same files, the manifest's implementation_version raised to NEXT_IMPLEMENTATION, and the MSI's
# version NEXT_VERSION.
#   cmake -DSTAGING=... -DWXS=... -DOUT=... -DIMPLEMENTATION=... -DNEXT_VERSION=...
#         -DNEXT_IMPLEMENTATION=... -P next-msi.cmake
get_filename_component(work "${OUT}" DIRECTORY)
set(copy "${work}/next-version")
file(REMOVE_RECURSE "${copy}")
file(COPY "${STAGING}/" DESTINATION "${copy}")
file(READ "${copy}/Tidewright_VR.json" manifest)
string(REPLACE "\"implementation_version\": \"${IMPLEMENTATION}\""
       "\"implementation_version\": \"${NEXT_IMPLEMENTATION}\"" next "${manifest}")
if(next STREQUAL manifest)
    message(FATAL_ERROR "no implementation_version ${IMPLEMENTATION} in the manifest")
endif()
set(manifest "${next}")
file(WRITE "${copy}/Tidewright_VR.json" "${manifest}")
execute_process(COMMAND wixl -a x64 -D Version=${NEXT_VERSION} -D SourceDir=next-version -o
                        "${OUT}" "${WXS}"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "wixl could not build ${OUT}")
endif()
