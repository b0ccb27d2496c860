// SPDX-License-Identifier: MIT
// The benchmark's floor: the least a program can be. The kernel maps it and starts
// it at _start, which exits at once, so spawning it costs the fork, exec and reap
// that every program pays and nothing more.

asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        mov     $231, %eax      # exit_group
        xor     %edi, %edi      # status 0
        syscall
        .size   _start, . - _start
)");
