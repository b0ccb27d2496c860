# SPDX-License-Identifier: MIT
# Cross build for the architecture HEADPROBE_CROSS names (a Debian architecture
# of cmake/architectures.cmake, as the presets set it) with Debian's GCC cross
# compiler, TRIPLET-g++, unless a compiler is given. What it builds runs here
# under the row's qemu-user program (binfmt_misc need not be set up), with or
# without -L as cmake/emulator.cmake decides; or natively, where the row says
# this machine runs its programs (RUNS_ON).
set(HEADPROBE_TABLE_ONLY ON)
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
unset(HEADPROBE_TABLE_ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HEADPROBE_CROSS)
set(cross_row "")
foreach(name IN LISTS freestanding_names)
    if(arch_${name}_DEBIAN STREQUAL "${HEADPROBE_CROSS}")
        set(cross_row ${name})
    endif()
endforeach()
if(NOT cross_row)
    message(FATAL_ERROR "HEADPROBE_CROSS is '${HEADPROBE_CROSS}', not a Debian architecture "
                        "of cmake/architectures.cmake")
endif()
if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER ${arch_${cross_row}_TRIPLET}-g++)
    set(CMAKE_C_COMPILER ${arch_${cross_row}_TRIPLET}-gcc) # GoogleTest, when built here, checks with C
endif()
# Where this machine runs the row's programs itself, the build is no cross
# build, and its programs run with no emulator.
foreach(host IN LISTS arch_${cross_row}_RUNS_ON)
    if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "${arch_${host}_PROCESSOR}")
        return()
    endif()
endforeach()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${arch_${cross_row}_PROCESSOR})
find_program(HEADPROBE_QEMU ${arch_${cross_row}_QEMU} REQUIRED)
