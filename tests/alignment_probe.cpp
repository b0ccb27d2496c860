// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port: its freestanding_main, in assembly so that
// no prologue comes between _start's call and the look at the stack pointer,
// returns how far the stack pointer was from the alignment its ABI wants at a
// call (0 where _start aligned it). Natively a misaligned stack pointer may
// fault, or not; qemu-user never faults on one, and this probe tells all the
// same.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

#if defined(__x86_64__) && defined(__LP64__)
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, @function
freestanding_main:
        endbr64
        lea     8(%rsp), %rax   # rsp before the call pushed its return address
        and     $15, %eax       # 16-byte aligned
        ret
        .size   freestanding_main, . - freestanding_main
)");
#elif defined(__aarch64__) && defined(__AARCH64EL__)
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, %function
freestanding_main:
        hint    34              // bti c
        mov     x0, sp
        and     x0, x0, #15     // 16-byte aligned
        ret
        .size   freestanding_main, . - freestanding_main
)");
#elif defined(__riscv) && __riscv_xlen == 64
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, @function
freestanding_main:
        andi    a0, sp, 15      # 16-byte aligned
        ret
        .size   freestanding_main, . - freestanding_main
)");
#elif defined(__i386__)
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, @function
freestanding_main:
        endbr32
        lea     4(%esp), %eax   # esp before the call pushed its return address
        and     $15, %eax       # 16-byte aligned
        ret
        .size   freestanding_main, . - freestanding_main
)");
#elif defined(__ARM_EABI__) && defined(__ARMEL__)
asm(R"(
        .text
        .arm
        .globl  freestanding_main
        .type   freestanding_main, %function
freestanding_main:
        and     r0, sp, #7      @ 8-byte aligned
        bx      lr
        .size   freestanding_main, . - freestanding_main
)" HEADPROBE_COMPILER_STATE "\n");
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && _CALL_ELF == 2
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, @function
freestanding_main:
        clrldi  3, 1, 60        # 16-byte aligned: r1's low four bits
        blr
        .size   freestanding_main, . - freestanding_main
)");
#elif defined(__s390x__)
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, @function
freestanding_main:
        lghi    %r2, 7          # 8-byte aligned
        ngr     %r2, %r15
        br      %r14
        .size   freestanding_main, . - freestanding_main
)");
#else
#error "no alignment probe for this architecture: see the port contract in src/main.cpp"
#endif
