# SPDX-License-Identifier: MIT
# The Debian template says what the rest of the project says: its copyright
# file's licence is LICENSE, in the copyright format's layout, and its summary
# line is the project's description.
#   cmake -DSOURCE_DIR=... -DDESCRIPTION=... -P template_test.cmake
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
