# SPDX-License-Identifier: MIT
# Cross build for IBM Z Linux, 64-bit and big-endian (Debian's s390x):
# g++-s390x-linux-gnu, qemu-s390x.
set(triplet s390x-linux-gnu)
set(processor s390x)
set(qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
