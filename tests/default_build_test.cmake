# SPDX-License-Identifier: MIT
# Configures and builds headprobe as a user would, with no options, and checks
# that it is the freestanding program: no program interpreter, no shared
# library needed; then that a change to its linker script links it again. Run
# only where the compiler targets an architecture that the freestanding build
# knows.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DCOMPILER=...
#         [-DTOOLCHAIN=... [-DCROSS=...]] -DREADELF=... -P default_build_test.cmake
file(REMOVE_RECURSE "${BINARY_DIR}")
set(toolchain)
if(TOOLCHAIN)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DHEADPROBE_CROSS=${CROSS}")
endif()
# Only the program is built, with no test suite; and a make run by a make above
# (dh_auto_test's) must not reach for its jobserver.
unset(ENV{MAKEFLAGS})
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${COMPILER}" ${toolchain} -DBUILD_TESTING=OFF
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target headprobe
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${READELF}" --program-headers --dynamic --wide "${BINARY_DIR}/headprobe"
                OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)
if(elf MATCHES "INTERP|\\(NEEDED\\)")
    message(FATAL_ERROR "the default build of ${COMPILER} is not the freestanding program:\n${elf}")
endif()

# And the program is linked again when its linker script changes.
file(APPEND "${BINARY_DIR}/headprobe.ld" "/* changed */\n")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target headprobe
                OUTPUT_VARIABLE rebuilt COMMAND_ERROR_IS_FATAL ANY)
if(NOT rebuilt MATCHES "Linking CXX executable headprobe")
    message(FATAL_ERROR "a change to ${BINARY_DIR}/headprobe.ld did not relink headprobe:\n${rebuilt}")
endif()
