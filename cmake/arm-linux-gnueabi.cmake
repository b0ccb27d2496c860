# SPDX-License-Identifier: MIT
# Cross build for 32-bit Arm Linux with soft floating point, ARMv5TE (Debian's
# armel), where plain char is unsigned: g++-arm-linux-gnueabi, qemu-arm.
set(triplet arm-linux-gnueabi)
set(processor arm)
set(qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
