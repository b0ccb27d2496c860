// SPDX-License-Identifier: MIT
// The benchmark's floor: the least a program can be. The kernel maps it and starts
// it at _start, which exits at once, so spawning it costs the fork, exec and reap
// that every program pays and nothing more.

#if defined(__x86_64__)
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
#elif defined(__aarch64__)
asm(R"(
        .text
        .globl  _start
        .type   _start, %function
_start:
        mov     x8, #94         // exit_group
        mov     x0, #0          // status 0
        svc     #0
        .size   _start, . - _start
)");
#else
#error "the floor program knows x86-64 and AArch64 Linux only"
#endif
