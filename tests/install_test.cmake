# SPDX-License-Identifier: MIT
# Installs the components of a plain install, stripped, into a scratch prefix,
# checks that they wrote exactly the files they should, and runs the installed
# program on the sample directory. The prefix stays, for the suite to run.
# Installing the components by name leaves the user's install_manifest.txt alone.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCOMPONENTS=a;b -DFILES=a;b;... -DSAMPLE=... -DBINDIR=...
#         [-DEMULATOR=...] -P install_test.cmake
# FILES are the paths below the prefix; EMULATOR is the command a cross build's
# programs run under.

file(REMOVE_RECURSE "${PREFIX}")
foreach(component IN LISTS COMPONENTS)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
                            --component "${component}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected ${FILES})
list(SORT expected)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed in ${PREFIX}:\n  ${installed}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND ${EMULATOR} "${PREFIX}/${BINDIR}/headprobe" WORKING_DIRECTORY "${SAMPLE}"
                TIMEOUT 30 RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "0" OR NOT out STREQUAL "70\n72\n69\n6e\n74\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "installed headprobe in ${SAMPLE}: status ${status}\n"
                        "stdout: [${out}]\nstderr: [${err}]")
endif()
