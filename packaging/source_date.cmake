# SPDX-License-Identifier: MIT
# Read by cpack before it writes each package. Every file in a package carries
# one time, so that two builds of the same source give the same bytes: the
# SOURCE_DATE_EPOCH of the environment when it is set, else the time of the last
# commit, else (outside a git checkout) the date of the changelog's top entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_HEADPROBE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch "${CPACK_HEADPROBE_CHANGELOG_EPOCH}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
