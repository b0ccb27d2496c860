# SPDX-License-Identifier: MIT
# A cross build's programs run under an emulator: CMAKE_CROSSCOMPILING_EMULATOR,
# or else the target's qemu-user program where one is installed. qemu finds the
# target's loader and libraries where dpkg installs them (multiarch) by itself,
# and those of Debian's cross packages, below /usr/TRIPLET, only through -L.
# -L is left out only where everything a C++ program of this build names (its
# loader and libraries, as a probe program shows) is found without it: with
# -L, a loader of the cross packages may load a C library of another version,
# dpkg's, and hang. Its program is looked up on PATH when named without a
# directory: the harness execs it.
# The architecture table names the program for its rows; for any other,
# qemu-PROCESSOR.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(qemu ${target_qemu})
    if(NOT qemu)
        set(qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
    endif()
    find_program(HEADPROBE_QEMU ${qemu})
    if(HEADPROBE_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${HEADPROBE_QEMU})
        set(cross_root /usr/${CMAKE_LIBRARY_ARCHITECTURE})
        if(IS_DIRECTORY ${cross_root}/lib)
            set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/runtime-probe)
            file(WRITE ${probe_dir}/probe.cpp [[
#include <stdexcept>
#include <string>
int main(int argc, char **argv)
{
    if (argc > 1)
        throw std::runtime_error(std::string(argv[1]));
    return 0;
}
]])
            try_compile(probe_linked ${probe_dir}/build SOURCES ${probe_dir}/probe.cpp
                        COPY_FILE ${probe_dir}/probe)
            set(found_without_l OFF)
            if(probe_linked)
                execute_process(COMMAND ${CMAKE_READELF} --program-headers --dynamic --wide ${probe_dir}/probe
                                OUTPUT_VARIABLE probe_elf)
                # Brackets would split CMake's lists: they go first.
                string(REGEX REPLACE "[][]" " " probe_elf "${probe_elf}")
                string(REGEX MATCHALL "(interpreter|Shared library): +[^ \n]+" names "${probe_elf}")
                set(found_without_l ON)
                foreach(name IN LISTS names)
                    string(REGEX REPLACE "^[^:]*: +" "" name "${name}")
                    if(IS_ABSOLUTE "${name}")
                        if(NOT EXISTS ${name})
                            set(found_without_l OFF)
                        endif()
                    elseif(NOT EXISTS /lib/${CMAKE_LIBRARY_ARCHITECTURE}/${name}
                           AND NOT EXISTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${name})
                        set(found_without_l OFF)
                    endif()
                endforeach()
            endif()
            if(NOT found_without_l)
                list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${cross_root})
            endif()
        endif()
    endif()
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(POP_FRONT CMAKE_CROSSCOMPILING_EMULATOR emulator_program)
    if(NOT IS_ABSOLUTE "${emulator_program}")
        find_program(HEADPROBE_EMULATOR_PROGRAM ${emulator_program} REQUIRED)
        set(emulator_program ${HEADPROBE_EMULATOR_PROGRAM})
    endif()
    list(PREPEND CMAKE_CROSSCOMPILING_EMULATOR ${emulator_program})
endif()
