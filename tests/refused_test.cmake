# SPDX-License-Identifier: MIT
# Runs COMMAND (a list), which must fail and say MESSAGE, a regular expression:
# a refusal that passed on its output alone would pass where the command
# succeeded and printed it. A refused program may break another rule too (on
# s390x, clang -O0 keeps thread-local offsets in .data.rel.ro, which is
# writable data), so other refusals' words are not held against it.
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
string(REPLACE ";" " " shown "${COMMAND}")
if(status EQUAL 0)
    message(FATAL_ERROR "not refused: `${shown}` succeeded:\n${out}")
endif()
# CMake folds a long message across lines: matched as one line.
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(NOT flat MATCHES "${MESSAGE}")
    message(FATAL_ERROR "`${shown}` failed (${status}) without saying \"${MESSAGE}\":\n${out}")
endif()
