// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port, with a freestanding_main that returns what
// headprobe's never does: the suite holds its exit status to that, so that the
// entry code is seen to pass that result to exit_group and not a register or
// stack word that happens to be 0.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

int freestanding_main()
{
    return HEADPROBE_PROBE_STATUS;
}
