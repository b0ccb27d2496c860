# SPDX-License-Identifier: MIT
# Cross build for 64-bit little-endian PowerPC Linux (Debian's ppc64el):
# g++-powerpc64le-linux-gnu, qemu-ppc64le.
set(triplet powerpc64le-linux-gnu)
set(processor powerpc64le)
set(qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
