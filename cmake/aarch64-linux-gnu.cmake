# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux (Debian's arm64): g++-aarch64-linux-gnu, qemu-aarch64.
set(triplet aarch64-linux-gnu)
set(processor aarch64)
set(qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
