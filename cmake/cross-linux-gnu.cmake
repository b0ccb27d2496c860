# SPDX-License-Identifier: MIT
# Included by the cross toolchain files beside it, each of which sets `triplet`
# (Debian's name for the target, as in g++-TRIPLET and /usr/TRIPLET), `processor`
# and `qemu` (the qemu-user program for it). Builds with Debian's GCC cross
# compiler; what it builds runs here under qemu-user (binfmt_misc need not be
# set up).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_C_COMPILER ${triplet}-gcc) # GoogleTest, when built here, checks with C
# The suite runs under it, with or without -L as cmake/emulator.cmake decides.
find_program(HEADPROBE_QEMU ${qemu} REQUIRED)
