// SPDX-License-Identifier: MIT
// Built on the C library as the portable build is, and exits with a status of
// its own: where it does not, that library does not start here (under the
// row's emulator, say), and the suite says so of the portable build's cases.

int main()
{
    return HEADPROBE_PROBE_STATUS;
}
