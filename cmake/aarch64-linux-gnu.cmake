# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's GCC cross compiler
# (g++-aarch64-linux-gnu). What it builds runs here under qemu-aarch64, which
# finds the cross toolchain's C library through -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
