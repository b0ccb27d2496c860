# SPDX-License-Identifier: MIT
# What is said in two places says the same: the Debian template's copyright
# file gives LICENSE, in the copyright format's layout, and its summary line is
# the project's description; the man page is dated as the changelog's top entry
# and its footer names that entry's version, of which the template's own
# changelog is the first Debian revision, and packaging/headprobe.spec's
# Version that version.
# RELEASE_DATE and VERSION are the top entry's, as the build reads them.
#   cmake -DSOURCE_DIR=... -DDESCRIPTION=... -DRELEASE_DATE=... -DVERSION=... -P agree_test.cmake
file(READ "${SOURCE_DIR}/LICENSE" licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\nPermission" "Permission" text "${licence}")
string(STRIP "${text}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(READ "${SOURCE_DIR}/packaging/debian/copyright" copyright)
string(FIND "${copyright}" "\nCopyright: ${holder}\nLicense: Expat\n" at_holder)
string(FIND "${copyright}" "\nLicense: Expat\n ${text}\n" at_text)
if(at_holder LESS 0 OR at_text LESS 0)
    message(FATAL_ERROR "packaging/debian/copyright does not give LICENSE's holder (${holder}) "
                        "and text as the Expat licence")
endif()
file(READ "${SOURCE_DIR}/packaging/debian/control" control)
string(FIND "${control}" "\nDescription: ${DESCRIPTION}\n" at_summary)
if(at_summary LESS 0)
    message(FATAL_ERROR "packaging/debian/control's summary is not \"${DESCRIPTION}\"")
endif()
execute_process(COMMAND date --utc --date=${RELEASE_DATE} "+%B %-d, %Y"
                OUTPUT_VARIABLE want OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS "${SOURCE_DIR}/headprobe.1" dd REGEX "^\\.Dd ")
if(NOT dd STREQUAL ".Dd ${want}")
    message(FATAL_ERROR "headprobe.1 has \"${dd}\"; the changelog's top entry is of ${want}")
endif()
file(STRINGS "${SOURCE_DIR}/headprobe.1" os REGEX "^\\.Os ")
if(NOT os STREQUAL ".Os headprobe ${VERSION}")
    message(FATAL_ERROR "headprobe.1 has \"${os}\"; its footer names headprobe ${VERSION}")
endif()
file(STRINGS "${SOURCE_DIR}/packaging/debian/changelog" debian_top LIMIT_COUNT 1)
string(REGEX REPLACE "^headprobe \\(([^)]+)\\).*" "\\1" debian_version "${debian_top}")
if(NOT debian_version STREQUAL "${VERSION}-1")
    message(FATAL_ERROR "packaging/debian/changelog is of ${debian_version}; the changelog's top "
                        "entry is ${VERSION}, whose Debian version is ${VERSION}-1")
endif()
file(STRINGS "${SOURCE_DIR}/packaging/headprobe.spec" rpm_version REGEX "^Version: ")
if(NOT rpm_version MATCHES "^Version: +${VERSION}$")
    message(FATAL_ERROR "packaging/headprobe.spec has \"${rpm_version}\"; the changelog's top entry is ${VERSION}")
endif()
