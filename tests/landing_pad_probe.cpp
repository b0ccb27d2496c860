// SPDX-License-Identifier: MIT
// The control for the suite where the kernel guards code with landing pads,
// built as headprobe is, on headprobe's own port. It calls a function of its own
// one instruction past the landing pad the function starts with. Where the pages
// are guarded that is SIGILL; a probe that exits 0 shows that nothing is
// enforced, and that tests passing there say nothing about headprobe's landing
// pads. It exits 2 if the function does not start with the landing pad at all.
// Built with HEADPROBE_ONTO_THE_PAD it is its own control: it branches onto the
// pad, and exits 0.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

extern "C" [[gnu::noinline, gnu::used]] int probe_target()
{
    return 0;
}

int freestanding_main()
{
    constexpr char pad[] = HEADPROBE_LANDING_PAD;
    auto *entry = reinterpret_cast<char *>(&probe_target);
    for (unsigned long i = 0; i + 1 < sizeof pad; ++i)
        if (entry[i] != pad[i])
            return 2;
#ifdef HEADPROBE_ONTO_THE_PAD
    constexpr unsigned long skipped = 0;
#else
    constexpr unsigned long skipped = sizeof pad - 1;
#endif
    int (*volatile target)() = reinterpret_cast<int (*)()>(entry + skipped);
    return target();
}
