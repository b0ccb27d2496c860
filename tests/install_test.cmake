# SPDX-License-Identifier: MIT
# Installs the build, stripped, into a scratch prefix and runs the installed
# program on the sample directory. The prefix stays, for the suite to run.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DSAMPLE=... -DBINDIR=... -DMANDIR=... -DDOCDIR=...
#         [-DEMULATOR=...] -P install_test.cmake
# EMULATOR is the command a cross build's programs run under.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

foreach(file IN ITEMS "${BINDIR}/headprobe" "${MANDIR}/man1/headprobe.1.gz" "${DOCDIR}/README.md"
                      "${DOCDIR}/changelog.gz" "${DOCDIR}/copyright")
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
    endif()
endforeach()

execute_process(COMMAND ${EMULATOR} "${PREFIX}/${BINDIR}/headprobe" WORKING_DIRECTORY "${SAMPLE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0" OR NOT out STREQUAL "70\n72\n69\n6e\n74\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "installed headprobe in ${SAMPLE}: status ${status}\n"
                        "stdout: [${out}]\nstderr: [${err}]")
endif()
