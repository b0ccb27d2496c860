# SPDX-License-Identifier: MIT
# Installing headprobe, and packaging it as a .deb and a .tar.gz (CPack), and as
# a source release (the dist target). The packages are the same bytes whatever
# the umask, the build directory or the repository the sources sit in.
include(GNUInstallDirs)

# What is installed, in components. A plain install (cmake --install, or a
# distribution's build) writes `headprobe`, the program and its README,
# `docs`, the man page and the changelog as they are, and `licence`, leaving
# compression, the copyright file and the lintian override to the
# distribution's own tools. Our .deb holds `deb` in place of the last two,
# what Debian's tools would have added. The suite and cpack install components by name, so
# that they write their manifests to install_manifest_COMPONENT.txt:
# install_manifest.txt stays the record of the user's own `cmake --install`,
# which the uninstall recipe reads.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME headprobe)
set(plain_components headprobe docs licence)
set(CPACK_HEADPROBE_DEB_COMPONENTS headprobe deb)
set(CPACK_HEADPROBE_TGZ_COMPONENTS headprobe docs licence)

# Directory modes are fixed, not taken from the umask; files get 0644 and the
# program 0755 from install() itself. CMake makes the directories with the mode
# asked for less the umask, so each install notes the directories it is about
# to make, and sets their mode once it is done; those that were there are left
# as they are.
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_mode})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${dir_mode})

set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
set(overrides ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
set(install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DOCDIR} ${man_dir} ${overrides})
string(CONFIGURE [[
    set(headprobe_new_dirs "")
    set(headprobe_install_dirs "@install_dirs@")
    foreach(dir IN LISTS headprobe_install_dirs)
        if(NOT IS_ABSOLUTE "${dir}")
            set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
        endif()
        set(dir "$ENV{DESTDIR}${dir}")
        while(NOT EXISTS "${dir}")
            list(APPEND headprobe_new_dirs "${dir}")
            get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
    endforeach()]] note_new_dirs @ONLY)
install(CODE "${note_new_dirs}" ALL_COMPONENTS)
install(TARGETS headprobe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES headprobe.1 DESTINATION ${man_dir} COMPONENT docs)
install(FILES changelog DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)

# The .deb's man page and changelog compressed, as Debian has them, with no name
# or time in the gzip header; the template's copyright file; and, for the static
# PIE, the template's lintian override (see packaging/debian/).
find_program(GZIP gzip REQUIRED)
foreach(doc IN ITEMS headprobe.1 changelog)
    add_custom_command(OUTPUT ${doc}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${doc} ${doc}
        COMMAND ${GZIP} -9nf ${doc}
        DEPENDS ${doc} VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS headprobe.1.gz changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/headprobe.1.gz DESTINATION ${man_dir}
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
set(deb_extra)
if(HEADPROBE_FREESTANDING)
    # Our .deb is for any release: it carries the program's overrides for
    # unstable's lintian and for the older releases' (packaging/backport),
    # each once with the comment above it, those for a static PIE only where
    # it is one and those for a fixed address only where it is linked at one;
    # one of them each lintian finds unused. It holds no LICENSE
    # (its copyright file is that), and so no override of it.
    set(all_overrides "")
    set(comment "")
    foreach(source IN ITEMS debian backports)
        set(source ${CMAKE_CURRENT_LIST_DIR}/${source}/headprobe.lintian-overrides)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        file(STRINGS ${source} lines)
        foreach(line IN LISTS lines)
            if(line MATCHES "^#")
                string(APPEND comment "${line}\n")
                continue()
            endif()
            # An override for some architectures is for this one's where the
            # target is among them; packaging/backport names those.
            if(line MATCHES "^headprobe \\[@(PIE|FIXED)_ARCHITECTURES@\\]: (.*)$")
                set(model PIE)
                if(target_fixed_address)
                    set(model FIXED)
                endif()
                if(NOT CMAKE_MATCH_1 STREQUAL model)
                    set(comment "")
                    continue()
                endif()
                set(line "headprobe: ${CMAKE_MATCH_2}")
            endif()
            string(FIND "${all_overrides}" "\n${line}\n" known)
            if(known EQUAL -1 AND line MATCHES "\\[usr/bin/headprobe\\]$")
                string(APPEND all_overrides "${comment}${line}\n")
            endif()
            set(comment "")
        endforeach()
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/lintian-overrides "${all_overrides}")
    install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides
            DESTINATION ${overrides} RENAME headprobe COMPONENT deb EXCLUDE_FROM_ALL)
    set(deb_extra ${overrides}/headprobe)
endif()
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
install(CODE "
    foreach(dir IN LISTS headprobe_new_dirs)
        if(IS_DIRECTORY \"\${dir}\")
            file(CHMOD \"\${dir}\" DIRECTORY_PERMISSIONS ${dir_mode})
        endif()
    endforeach()" ALL_COMPONENTS)

# What each of them holds, below the prefix. The install test checks that a
# plain install writes exactly its files, and CI that each package holds
# exactly its own; CI reads them from FORMAT-files.txt in the build directory.
set(program_files ${CMAKE_INSTALL_BINDIR}/headprobe ${CMAKE_INSTALL_DOCDIR}/README.md)
set(installed_files ${program_files} ${man_dir}/headprobe.1 ${CMAKE_INSTALL_DOCDIR}/changelog
    ${CMAKE_INSTALL_DOCDIR}/LICENSE)
set(deb_files ${program_files} ${man_dir}/headprobe.1.gz ${CMAKE_INSTALL_DOCDIR}/changelog.gz
    ${CMAKE_INSTALL_DOCDIR}/copyright ${deb_extra})
set(tgz_files ${installed_files})
foreach(format IN ITEMS installed deb tgz)
    list(SORT ${format}_files)
    list(JOIN ${format}_files "\n" lines)
    file(WRITE ${PROJECT_BINARY_DIR}/${format}-files.txt "${lines}\n")
endforeach()

# What the compiler builds for, as Debian names it and as the tarball's name says
# it: the architecture table knows the freestanding ones, and dpkg-architecture
# the rest, from the compiler's multiarch name (i386-linux-gnu, s390x-linux-gnu),
# which it gives for the target and flags the build compiles with (-mx32:
# x86_64-linux-gnux32).
execute_process(COMMAND ${compiler_command} -print-multiarch
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
# The tarball's machine is the name's processor; x32 shares x86-64's.
string(REGEX REPLACE "^x86_64-linux-gnux32$" "x32" machine "${multiarch}")
string(REGEX REPLACE "-.*" "" machine "${machine}")
if(target_arch)
    set(machine ${target_arch})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${target_debian})
elseif(multiarch)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${multiarch}
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT machine)
    set(machine ${CMAKE_SYSTEM_PROCESSOR})
endif()

# The package's fields are the Debian template's (packaging/debian/control):
# maintainer, section and the description below the summary line, which is the
# project's DESCRIPTION.
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/control control)
string(REGEX MATCH "\nMaintainer: ([^\n]*)" _ "${control}")
set(HEADPROBE_MAINTAINER "${CMAKE_MATCH_1}" CACHE STRING "Maintainer named in the Debian package")
string(REGEX MATCH "\nSection: ([^\n]*)" _ "${control}")
set(CPACK_DEBIAN_PACKAGE_SECTION "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nDescription: [^\n]*\n(( [^\n]*\n)*)" _ "${control}")
string(REGEX REPLACE "(^|\n) " "\\1" description "${CMAKE_MATCH_1}")
string(STRIP "${description}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_VERSION ${HEADPROBE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${HEADPROBE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${machine})
# The packages' names and the .deb's architecture, for CI to find and check.
file(WRITE ${PROJECT_BINARY_DIR}/packages.txt
     "headprobe_${HEADPROBE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb "
     "headprobe-${HEADPROBE_VERSION}-${CPACK_SYSTEM_NAME}.tar.gz ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\n")
# The freestanding binary is static and needs nothing. The portable one needs
# the C library: dpkg-shlibdeps says which version when the package is for this
# machine; for another architecture, whose libraries dpkg does not know here,
# package_config.cmake reads it off the program's symbol versions.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_debian_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(CPACK_HEADPROBE_STATIC ${HEADPROBE_FREESTANDING})
if(NOT HEADPROBE_FREESTANDING)
    if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL build_debian_arch
       OR NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
        find_program(READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
        set(CPACK_HEADPROBE_READELF ${READELF})
        set(CPACK_HEADPROBE_PROGRAM ${PROJECT_BINARY_DIR}/headprobe)
    endif()
endif()

# Every file in the packages carries one time: SOURCE_DATE_EPOCH when the caller
# sets it, else the date of the changelog's top entry, so that a checkout and its
# source tarball, built anywhere and at any time, give the same bytes.
file(STRINGS changelog signed REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^.*>  " "" release_date "${signed}")
execute_process(COMMAND date --date=${release_date} +%s
                OUTPUT_VARIABLE CPACK_HEADPROBE_CHANGELOG_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_config.cmake)
# Modes and owners fixed whoever builds, under any umask: CMake's and cpack's
# own follow the builder.
find_program(TAR tar REQUIRED)
set(CPACK_HEADPROBE_AR ${CMAKE_AR})
set(CPACK_HEADPROBE_TAR ${TAR})
set(CPACK_HEADPROBE_GZIP ${GZIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staging_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/repack.cmake)
include(CPack)

# The source release, from a git checkout only.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    set(dist headprobe-${HEADPROBE_VERSION})
    add_custom_target(dist
        COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DNAME=${dist} -DOUTPUT=${PROJECT_BINARY_DIR}/${dist}.tar.gz
                -P ${CMAKE_CURRENT_LIST_DIR}/dist.cmake
        VERBATIM)
endif()
