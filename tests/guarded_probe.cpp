// SPDX-License-Identifier: MIT
// Built as headprobe is, on its port: exits 0 where this processor guards
// landing pads, as the architecture table's GUARDED expression says, and 1
// where it does not. The question is the target's, so the target's code asks
// it, of the auxiliary vector that the kernel, or qemu-user, gives the
// process; getauxval, which the expression names, is the C library's, and
// here reads that vector from /proc/self/auxv.

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

#include <asm/hwcap.h>
#include <linux/auxvec.h>

namespace {

unsigned long getauxval(unsigned long type)
{
    const int fd = sys::openat(AT_FDCWD, "/proc/self/auxv", sys::open_flags);
    if (fd < 0)
        return 0;
    unsigned long entry[2]; // type, value
    unsigned long value = 0;
    while (sys::read(fd, entry, sizeof entry) == sizeof entry && entry[0] != AT_NULL)
        if (entry[0] == type)
            value = entry[1];
    sys::close(fd);
    return value;
}

} // namespace

int freestanding_main()
{
    return (HEADPROBE_GUARDED) ? 0 : 1;
}
