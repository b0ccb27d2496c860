// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port: writes where the stack pointer was at
// _start's call, as the bytes of an unsigned long, for the suite to hold to the
// alignment its ABI wants there. The suite takes the remainder: the compiler
// takes that alignment for granted, and would make a remainder taken here 0
// without looking. Natively a misaligned stack pointer may fault, or not;
// qemu-user never faults on one, and this probe tells all the same.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

#include <cstddef>

// The table's alignment can hold any object, as every ABI's does at a call:
// asked of the target's compiler, which knows its ABI.
static_assert(HEADPROBE_STACK_ALIGNMENT >= alignof(std::max_align_t) &&
                  (HEADPROBE_STACK_ALIGNMENT & (HEADPROBE_STACK_ALIGNMENT - 1)) == 0,
              "the architecture table's STACK_ALIGNMENT is not this ABI's");

int freestanding_main()
{
    // The call frame address: where the caller's stack pointer was at the call.
    const auto at_call = reinterpret_cast<unsigned long>(__builtin_dwarf_cfa());
    sys::write(sys::stdout_fd, &at_call, sizeof at_call);
    return 0;
}
