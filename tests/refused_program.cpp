// SPDX-License-Identifier: MIT
// Programs that the freestanding link must refuse, one for each of the linker
// script's assertions and the link check's findings, selected by the macro the
// suite defines: the careless change each stands for would otherwise link and
// then fault, or do nothing, at run time. All but the last are on headprobe's
// port.

#if defined(REFUSED_LOCAL_GOT_ENTRY)

// A static PIE of an ABI whose position-independent code needs a loader
// (MIPS), reaching a constant through a local GOT entry that, in an image
// linked at 0, holds 0 as the link leaves it. Its entry point is its own:
// headprobe's is written for position-dependent code and would add entries
// that do not hold 0.
constexpr char digits[] = "0123456789abcdef";

extern "C" [[noreturn, gnu::used]] void _start()
{
    for (unsigned i = 0;; ++i)
        asm volatile("" : : "r"(digits[i % 16]));
}

#else

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

#endif

#if defined(REFUSED_LOCAL_GOT_ENTRY)
#elif defined(REFUSED_WRITABLE_DATA)

// A counter kept in memory rather than on the stack.
int counter;

int freestanding_main()
{
    return counter++;
}

#elif defined(REFUSED_THREAD_LOCAL_DATA)

thread_local int counter;

int freestanding_main()
{
    return counter++;
}

#elif defined(REFUSED_RELOCATION)

// An address stored in the image, which only a relocation can make right.
asm(".pushsection .rodata.refused, \"a\"\n"
    ".globl refused_address\n"
    "refused_address: .dc.a freestanding_main\n"
    ".popsection");
extern "C" [[gnu::visibility("hidden")]] const char *const refused_address;

int freestanding_main()
{
    return refused_address[0];
}

#elif defined(REFUSED_POSITION_DEPENDENT)

// A program linked as a static PIE, but for the linker's last word on it,
// which makes it position-dependent: as a toolchain with no PIE for its
// architecture quietly does.
int freestanding_main()
{
    return 0;
}

#elif defined(REFUSED_SECTION_OF_ITS_OWN)

// Constants in a section the image does not place, which would need a mapping
// of its own.
[[gnu::section(".headprobe.extra")]] const volatile int extra = 3;

int freestanding_main()
{
    return extra;
}

#else
#error "define which program to refuse"
#endif
