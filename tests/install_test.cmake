# SPDX-License-Identifier: MIT
# Installs the components of a plain install, stripped, into a scratch prefix,
# checks that they wrote exactly the files they should, and runs the installed
# program on the sample directory beside the one built. The prefix stays, for
# the suite to run.
# Installing the components by name leaves the user's install_manifest.txt alone.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCOMPONENTS=a;b -DFILES=a;b;... -DSAMPLE=... -DBINDIR=...
#         -DBUILT=... [-DEMULATOR=...] -P install_test.cmake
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

# The installed, stripped copy prints what the program as built prints.
foreach(copy IN ITEMS built installed)
    if(copy STREQUAL "built")
        set(program "${BUILT}")
    else()
        set(program "${PREFIX}/${BINDIR}/headprobe")
    endif()
    execute_process(COMMAND ${EMULATOR} "${program}" WORKING_DIRECTORY "${SAMPLE}" TIMEOUT 30
                    RESULT_VARIABLE status OUTPUT_VARIABLE out_${copy} ERROR_VARIABLE err)
    if(NOT status STREQUAL "0" OR out_${copy} STREQUAL "" OR NOT err STREQUAL "")
        message(FATAL_ERROR "${program} in ${SAMPLE}: status ${status}\n"
                            "stdout: [${out_${copy}}]\nstderr: [${err}]")
    endif()
endforeach()
if(NOT out_installed STREQUAL out_built)
    message(FATAL_ERROR "installed headprobe in ${SAMPLE} printed [${out_installed}], "
                        "where ${BUILT} prints [${out_built}]")
endif()
