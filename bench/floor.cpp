// SPDX-License-Identifier: MIT
// The benchmark's floors, built as headprobe is. headprobe_floor exits at once,
// so spawning it costs the fork, exec and reap that every program pays and
// nothing more. headprobe_job_floor (HEADPROBE_JOB_FLOOR) makes headprobe's
// system calls and nothing else: it opens __main__.py, blocks the two signals,
// asks for the file's block size, reads it, closes it and writes the five lines
// of the bench's input, so the gap between it and headprobe is headprobe's own
// code.
//
// In the freestanding build they are headprobe's own port (its system-call
// layer and entry code) with a freestanding_main of their own; in the portable build they are
// programs on the C library, linked as headprobe is, and the job floor makes its
// calls through the C library's stream.

#ifdef HEADPROBE_FREESTANDING

#define HEADPROBE_PORT_ONLY
#include "../src/main.cpp"

int freestanding_main()
{
#ifdef HEADPROBE_JOB_FLOOR
    const int fd = sys::openat(AT_FDCWD, input_name, sys::open_flags);
    block_quiet_signals();
    char in[stream_buffer];
    sys::read(fd, in, read_size(fd));
    sys::close(fd);
    constexpr char lines[] = "70\n72\n69\n6e\n74\n";
    sys::write(sys::stdout_fd, lines, sizeof lines - 1);
#endif
    return 0;
}

#else

#ifdef HEADPROBE_JOB_FLOOR
#include <cstdio>

#include <signal.h>
#endif

int main()
{
#ifdef HEADPROBE_JOB_FLOOR
    std::FILE *in = std::fopen("__main__.py", "r");
    if (in == nullptr)
        return 1;
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    sigprocmask(SIG_BLOCK, &quiet, nullptr);
    char bytes[5];
    if (std::fread(bytes, 1, sizeof bytes, in) != sizeof bytes)
        return 1;
    std::fclose(in);
    std::fputs("70\n72\n69\n6e\n74\n", stdout);
#endif
    return 0;
}

#endif
