# SPDX-License-Identifier: MIT
# A cross build's programs run under an emulator: CMAKE_CROSSCOMPILING_EMULATOR,
# or else the target's qemu-user program where one is installed, given the
# target's libraries where Debian's cross packages put them, unless dpkg has
# the target's own C library installed (multiarch), which qemu then finds by
# itself beside its loader: a loader of the cross packages with a C library of
# another version hangs. Its program is
# looked up on PATH when named without a directory: the harness execs it.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    string(REGEX REPLACE "^i[3-6]86$" "i386" qemu_cpu "${CMAKE_SYSTEM_PROCESSOR}")
    string(REGEX REPLACE "^arm.*" "arm" qemu_cpu "${qemu_cpu}")
    string(REGEX REPLACE "^powerpc64le$" "ppc64le" qemu_cpu "${qemu_cpu}")
    # debhelper names a little-endian MIPS processor as the big-endian one
    # (mips64 for mips64el); the compiler knows which it is.
    if(qemu_cpu MATCHES "^mips" AND NOT qemu_cpu MATCHES "el$" AND CMAKE_CXX_BYTE_ORDER STREQUAL "LITTLE_ENDIAN")
        string(APPEND qemu_cpu el)
    endif()
    find_program(HEADPROBE_QEMU qemu-${qemu_cpu})
    if(HEADPROBE_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${HEADPROBE_QEMU})
        if(IS_DIRECTORY /usr/${CMAKE_LIBRARY_ARCHITECTURE}/lib
           AND NOT EXISTS /lib/${CMAKE_LIBRARY_ARCHITECTURE}/libc.so.6)
            list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${CMAKE_LIBRARY_ARCHITECTURE})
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
