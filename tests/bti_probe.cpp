// SPDX-License-Identifier: MIT
// The control for the suite under BTI, built as headprobe is. Its entry code
// branches indirectly to an instruction that is no landing pad. Where the kernel
// (or the emulator) guards the pages of code marked for BTI, that is SIGILL; a
// probe that exits 0 shows that nothing is enforced, and that tests passing
// there say nothing about headprobe's landing pads.
asm(R"(
        .text
        .globl  _start
        .type   _start, %function
_start:
        hint    34              // bti c
        adr     x9, 1f
        br      x9              // to the mov below, which is no landing pad
1:      mov     x0, #0          // status 0, should the branch be let through
        mov     x8, #94         // exit_group
        svc     #0
        .size   _start, . - _start
)");
