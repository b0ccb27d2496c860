# SPDX-License-Identifier: MIT
# Cross build for 32-bit Arm Linux with hardware floating point (Debian's armhf),
# where plain char is unsigned: g++-arm-linux-gnueabihf, qemu-arm.
set(triplet arm-linux-gnueabihf)
set(processor arm)
set(qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
