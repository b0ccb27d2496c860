# SPDX-License-Identifier: MIT
# Runs COMMAND (a list), which must fail and say MESSAGE, a regular expression,
# and none of OTHERS (a list of them): a refusal that passed on its output
# alone would pass where the command succeeded and printed it, or failed for
# another reason that also printed it.
execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
string(REPLACE ";" " " shown "${COMMAND}")
if(status EQUAL 0)
    message(FATAL_ERROR "not refused: `${shown}` succeeded:\n${out}")
endif()
if(NOT out MATCHES "${MESSAGE}")
    message(FATAL_ERROR "`${shown}` failed (${status}) without saying \"${MESSAGE}\":\n${out}")
endif()
foreach(other IN LISTS OTHERS)
    if(out MATCHES "${other}")
        message(FATAL_ERROR "`${shown}` failed saying \"${other}\" too, not only \"${MESSAGE}\":\n${out}")
    endif()
endforeach()
