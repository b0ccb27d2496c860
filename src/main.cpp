// SPDX-License-Identifier: MIT
// headprobe: print the first five bytes of "__main__.py" in the working directory.
//
// Each byte is taken as a signed 8-bit value, widened to 32 bits and written in
// lowercase hexadecimal on a line of its own, so 0x41 prints "41" and 0xc3 prints
// "ffffffc3". A byte missing at the end of the file prints "ffffffff". When the
// file cannot be opened nothing is printed. Arguments and environment are never
// looked at, nothing is written to standard error, and the exit status is always 0.
//
// Two builds come from this file. The portable one reads through <cstdio> and is
// the reference. The freestanding one (HEADPROBE_FREESTANDING, on the Linux
// architectures of cmake/architectures.cmake) links no runtime at all and talks
// to the kernel directly, because the C library's start-up is most of what a run
// would otherwise cost. It reads as the stream does: into a buffer of a page, as
// large as the stream's for pipes and regular files, so that files which refuse
// small reads (the page map, the kernel's log, event devices) give it the same
// bytes; a short read is not the end of input, a read of 0 bytes is the end for
// good, and a failed read gives one missing byte. It writes the whole output at
// once after the file is closed (the stream writes when its buffer is full or at
// exit, and on a terminal line by line).
//
// Both builds block SIGPIPE and SIGXFSZ before they write, so that output nobody
// can take (a reader that has gone, a file-size limit) fails as a write error and
// is dropped, and the run still ends with status 0.

#include <cstdint>

namespace {

constexpr char input_name[] = "__main__.py";
constexpr int byte_count = 5;

// A byte as read (or -1 for none), as the 32-bit pattern of its low 8 bits
// sign-extended. Each line is this value in lowercase hex with a line feed.
constexpr unsigned widen(int c)
{
    return static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(c)));
}

} // namespace

#ifndef HEADPROBE_FREESTANDING

#include <cstdio>

#include <signal.h>

int main()
{
    std::FILE *in = std::fopen(input_name, "r");
    if (in == nullptr)
        return 0;
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    sigprocmask(SIG_BLOCK, &quiet, nullptr);
    for (int pass = 0; pass < byte_count; ++pass)
        std::printf("%x\n", widen(std::fgetc(in)));
    std::fclose(in);
    return 0;
}

#else

namespace {

// What the freestanding build reads at a time: as much as the stream reads
// from a pipe or a regular file (their st_blksize), since a record-oriented
// file refuses a read too small for its first record, and the page map one
// that is not a whole number of its entries.
constexpr unsigned long buffer_size = 4096;

} // namespace

// The system-call numbers, from the kernel's own header for the target.
#include <asm/unistd.h>

namespace sys {

enum class nr : long {
    read = __NR_read,
    write = __NR_write,
    close = __NR_close,
    rt_sigprocmask = __NR_rt_sigprocmask,
    exit_group = __NR_exit_group,
    openat = __NR_openat
};

// The port contract. Each architecture's block below, selected by the same
// condition on the compiler's macros as its declaration in
// cmake/architectures.cmake, supplies:
//   - `call(nr, a)`, `call(nr, a, b, c)` and `call(nr, a, b, c, d)`: the system
//     call with that many arguments, returning the kernel's result (-4095 to -1
//     being -errno), with a "memory" clobber, since the kernel reads and writes
//     our buffers;
//   - `_start`: entry code that begins with the architecture's landing pad for
//     indirect branches (where it has one), ends the frame chain, aligns the stack pointer as the
//     ABI wants it at a call, calls `main` and passes its result to `exit_group`.
// The constants after the blocks are the kernel's generic values (SIG_BLOCK 0,
// SIGPIPE 13, SIGXFSZ 25, a 64-bit signal set); an architecture whose kernel
// uses others (alpha, mips, parisc, sparc) must define its own. A new
// architecture is also named in its declaration in the table, which tells the
// tests all they need of it, in a toolchain file and in its presets:
// HACKING.md lists every place, in order. The bench's floors and the suite's
// landing-pad probe are built on this port.

#if defined(__x86_64__) && defined(__LP64__)

// x86-64: the number goes in rax and the arguments in rdi, rsi, rdx and r10;
// `syscall` returns in rax and clobbers rcx and r11.

inline long call(nr n, long a)
{
    long ret;
    asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a) : "rcx", "r11", "memory");
    return ret;
}

inline long call(nr n, long a, long b, long c)
{
    long ret;
    asm volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return ret;
}

inline long call(nr n, long a, long b, long c, long d)
{
    long ret;
    register long r10 asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(ret)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return ret;
}

// The kernel starts us here with the stack pointer at argc, which we never read.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        endbr64                 # a landing pad, as every function built with IBT has
        xor     %ebp, %ebp      # no caller: end the frame-pointer chain
        and     $-16, %rsp      # the ABI wants rsp 16-byte aligned at a call
        call    main            # argc, argv and the environment go unread
        mov     %eax, %edi      # main's result is the exit status
        call    exit_group      # never returns
        .size   _start, . - _start
)");

#elif defined(__aarch64__)

// AArch64: the number goes in x8 and the arguments in x0 to x3; `svc #0`
// returns in x0 and clobbers nothing else.

inline long call(nr n, long a)
{
    register long x8 asm("x8") = static_cast<long>(n);
    register long x0 asm("x0") = a;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8) : "memory");
    return x0;
}

inline long call(nr n, long a, long b, long c)
{
    register long x8 asm("x8") = static_cast<long>(n);
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
}

inline long call(nr n, long a, long b, long c, long d)
{
    register long x8 asm("x8") = static_cast<long>(n);
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
}

// The kernel starts us here with sp at argc, which we never read, and 16-byte
// aligned; aligning it again costs one instruction and states the rule where the
// stack begins. Hardware faults on a load or store through a misaligned sp, but
// qemu-user, which the suite runs under, does not: the suite reads sp from
// qemu's register log instead.
asm(R"(
        .text
        .globl  _start
        .type   _start, %function
_start:
        hint    34              // bti c: a landing pad, as every function built with BTI has
        mov     x29, #0         // no caller: end the frame-record chain
        mov     x30, #0         // and the return address with it
        mov     x9, sp
        and     sp, x9, #-16    // the ABI wants sp 16-byte aligned
        bl      main            // argc, argv and the environment go unread
        bl      exit_group      // main's result, in w0, is the exit status; never returns
        .size   _start, . - _start
)");

#elif defined(__riscv) && __riscv_xlen == 64

// 64-bit RISC-V: the number goes in a7 and the arguments in a0 to a3; `ecall`
// returns in a0 and clobbers nothing else.
inline long call(nr n, long a)
{
    register long a7 asm("a7") = static_cast<long>(n);
    register long a0 asm("a0") = a;
    asm volatile("ecall" : "+r"(a0) : "r"(a7) : "memory");
    return a0;
}

inline long call(nr n, long a, long b, long c)
{
    register long a7 asm("a7") = static_cast<long>(n);
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : "memory");
    return a0;
}

inline long call(nr n, long a, long b, long c, long d)
{
    register long a7 asm("a7") = static_cast<long>(n);
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    register long a3 asm("a3") = d;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3) : "memory");
    return a0;
}

// The kernel starts us here with sp at argc, which we never read. GCC 12 has no
// branch protection for RISC-V, so there is no landing pad to begin with; and
// nothing is addressed through gp, so it is not set up.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        li      fp, 0           # no caller: end the frame-pointer chain
        li      ra, 0           # and the return address with it
        andi    sp, sp, -16     # the ABI wants sp 16-byte aligned
        call    main            # argc, argv and the environment go unread
        call    exit_group      # main's result, in a0, is the exit status; never returns
        .size   _start, . - _start
)");

#else
#error "no block for this architecture: see the port contract above"
#endif

constexpr int stdout_fd = 1;
constexpr int at_fdcwd = -100;
constexpr int o_rdonly = 0;
constexpr int sig_block = 0;
constexpr int sigpipe = 13;
constexpr int sigxfsz = 25;

// The kernel's signal set: one bit per signal, signal n at bit n - 1.
using sigset = unsigned long;
constexpr sigset sigbit(int sig)
{
    return 1UL << (sig - 1);
}

inline int openat(int dir_fd, const char *path, int flags)
{
    return static_cast<int>(call(nr::openat, dir_fd, reinterpret_cast<long>(path), flags));
}

inline long read(int fd, void *buf, unsigned long count)
{
    return call(nr::read, fd, reinterpret_cast<long>(buf), static_cast<long>(count));
}

inline long write(int fd, const void *buf, unsigned long count)
{
    return call(nr::write, fd, reinterpret_cast<long>(buf), static_cast<long>(count));
}

inline int close(int fd)
{
    return static_cast<int>(call(nr::close, fd));
}

inline int rt_sigprocmask(int how, const sigset *set, sigset *old)
{
    return static_cast<int>(call(nr::rt_sigprocmask, how, reinterpret_cast<long>(set),
                                 reinterpret_cast<long>(old), sizeof(sigset)));
}

// Called by _start with main's result; unmangled so that the entry code can name it,
// and kept by a link-time optimiser, which cannot see into the entry code.
extern "C" [[noreturn, gnu::used]] void exit_group(int status)
{
    call(nr::exit_group, status);
    __builtin_unreachable();
}

} // namespace sys

// A freestanding compiler need not give main its usual symbol (clang mangles it),
// so name it for the entry code above, and keep it through link-time optimisation.
extern "C" [[gnu::used]] int main();

// The bench's floors are built on the port above with a main of their own.
#ifndef HEADPROBE_PORT_ONLY

namespace {

// Appends the line for value at `at` and returns the new end.
char *put_line(char *at, unsigned value)
{
    constexpr char digits[] = "0123456789abcdef";
    int width = 1;
    while (width < 8 && (value >> (4 * width)) != 0)
        ++width;
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        at[i] = digits[value & 0xf];
    at[width] = '\n';
    return at + width + 1;
}

// Short writes are continued; an error ends the output and nothing else.
void write_all(const char *buf, unsigned long len)
{
    while (len > 0) {
        const long n = sys::write(sys::stdout_fd, buf, len);
        if (n <= 0)
            return;
        buf += n;
        len -= static_cast<unsigned long>(n);
    }
}

} // namespace

int main()
{
    const int fd = sys::openat(sys::at_fdcwd, input_name, sys::o_rdonly);
    if (fd < 0)
        return 0;

    char in[buffer_size]; // bytes read, of which the first `used` have been printed
    long have = 0;
    long used = 0;
    bool at_end = false;
    char out[byte_count * (sizeof "ffffffff\n" - 1)]; // five lines at their widest
    char *end = out;
    for (int pass = 0; pass < byte_count; ++pass) {
        if (used == have && !at_end) {
            const long n = sys::read(fd, in, sizeof in);
            have = n > 0 ? n : 0;
            used = 0;
            at_end = n == 0;
        }
        const int c = used < have ? static_cast<unsigned char>(in[used++]) : -1;
        end = put_line(end, widen(c));
    }
    sys::close(fd);
    const sys::sigset quiet = sys::sigbit(sys::sigpipe) | sys::sigbit(sys::sigxfsz);
    sys::rt_sigprocmask(sys::sig_block, &quiet, nullptr);
    write_all(out, static_cast<unsigned long>(end - out));
    return 0;
}

#endif // HEADPROBE_PORT_ONLY

#endif
