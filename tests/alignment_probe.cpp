// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port, for x86-64 and i386, where the suite runs
// the program on the machine itself and qemu's register log is not there to
// read: its freestanding_main, in assembly so that no prologue comes between
// _start's call and the look at the stack pointer, returns how far the stack
// pointer was from 16-byte alignment at that call (0 where _start aligned it,
// as the ABI wants).

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

#if defined(__x86_64__)
asm(R"(
        .text
        .globl  freestanding_main
        .type   freestanding_main, @function
freestanding_main:
        endbr64
        lea     8(%rsp), %rax   # rsp before the call pushed its return address
        and     $15, %eax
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
        and     $15, %eax
        ret
        .size   freestanding_main, . - freestanding_main
)");
#else
#error "the alignment probe is for x86-64 and i386: elsewhere the suite reads qemu's register log"
#endif
