# SPDX-License-Identifier: MIT
# Cross build for 64-bit RISC-V Linux (Debian's riscv64): g++-riscv64-linux-gnu,
# qemu-riscv64. Debian 12 has no riscv64 archive, so GoogleTest is built from
# the sources of the googletest package.
set(triplet riscv64-linux-gnu)
set(processor riscv64)
set(qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
