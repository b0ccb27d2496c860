// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port: writes where the stack pointer was at
// _start's call, as the bytes of an unsigned long, for the suite to hold to the
// alignment its ABI wants there. The suite takes the remainder: the compiler
// takes that alignment for granted, and would make a remainder taken here 0
// without looking. Natively a misaligned stack pointer may fault, or not;
// qemu-user never faults on one, and this probe tells all the same.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

int freestanding_main()
{
    // The call frame address: where the caller's stack pointer was at the call.
    const auto at_call = reinterpret_cast<unsigned long>(__builtin_dwarf_cfa());
    sys::write(sys::stdout_fd, &at_call, sizeof at_call);
    return 0;
}
