// SPDX-License-Identifier: MIT
// Programs on headprobe's port that its linker script must refuse, one for each
// of the script's assertions, selected by the macro the suite defines: the
// careless change each stands for would otherwise link and then fault, or do
// nothing, at run time.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

#if defined(REFUSED_WRITABLE_DATA)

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
