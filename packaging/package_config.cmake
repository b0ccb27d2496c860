# SPDX-License-Identifier: MIT
# Read by cpack before it writes each package.

# One time for every file in the packages: SOURCE_DATE_EPOCH when set, else the
# date of the changelog's top entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_HEADPROBE_CHANGELOG_EPOCH}")
endif()

# What goes in: the components of this format, by name (so the user's own
# install_manifest.txt is left alone).
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS CPACK_HEADPROBE_${CPACK_GENERATOR}_COMPONENTS)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${build_dir}" "${project}" "${component}" /)
endforeach()

# The static program's .deb has no Depends, as it needs nothing; CPack would
# say so on every run, as though something had been forgotten.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_HEADPROBE_STATIC)
    function(message mode)
        if(NOT (mode STREQUAL "STATUS" AND "${ARGV1}" MATCHES "^CPACK_DEBIAN_PACKAGE_DEPENDS not set"))
            _message(${ARGV})
        endif()
    endfunction()
endif()

# A portable program for another architecture: the C library version it needs
# is the newest GLIBC_ symbol version it refers to.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_HEADPROBE_READELF)
    execute_process(COMMAND "${CPACK_HEADPROBE_READELF}" --version-info --wide
                            "${CPACK_HEADPROBE_PROGRAM}"
                    OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needed "${versions}")
    set(glibc 0)
    foreach(name IN LISTS needed)
        string(REPLACE "Name: GLIBC_" "" v "${name}")
        if(v VERSION_GREATER glibc)
            set(glibc ${v})
        endif()
    endforeach()
    if(glibc VERSION_EQUAL 0)
        message(FATAL_ERROR "${CPACK_HEADPROBE_PROGRAM} names no GLIBC_ version")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
endif()
