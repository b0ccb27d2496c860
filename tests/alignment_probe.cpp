// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port: exits with how far the stack pointer was
// from the alignment its ABI wants at a call (HEADPROBE_STACK_ALIGNMENT, from
// the architecture table) at _start's call, 0 where _start aligned it. Natively
// a misaligned stack pointer may fault, or not; qemu-user never faults on one,
// and this probe tells all the same.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

int freestanding_main()
{
    // The call frame address: where the caller's stack pointer was at the call.
    auto at_call = reinterpret_cast<unsigned long>(__builtin_dwarf_cfa());
    // The compiler takes the ABI's alignment for granted, and would make the
    // remainder 0 without looking.
    asm("" : "+r"(at_call));
    return static_cast<int>(at_call % HEADPROBE_STACK_ALIGNMENT);
}
