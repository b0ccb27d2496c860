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
// would otherwise cost. It reads as the stream does: into a buffer of the open
// file's block size (st_blksize) where that is below 8192 bytes, else of 8192,
// so that files which refuse small reads (the page map, the kernel's log, event
// devices) give it the same bytes and a FIFO keeps the same rest; a short read
// is not the end of input, a read of 0 bytes is the end for good, and a failed
// read gives one missing byte. It writes the whole output at once after the file
// is closed (the stream writes when its buffer is full or at exit, and on a
// terminal line by line).
//
// Both builds block SIGPIPE and SIGXFSZ once the file is open, so that neither
// a signal sent while a FIFO keeps them waiting for its bytes nor output nobody
// can take (a reader that has gone, a file-size limit) ends the run: such a
// write fails and is dropped, and the run still ends with status 0. Sent
// earlier, while the open of a FIFO waits for a writer, such a signal ends the
// run, as it ends the stream's.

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

// The system-call numbers, the open, signal and error constants and the layout
// of the status calls' answers, from the kernel's own headers for the target.
#include <asm/errno.h>
#include <asm/signal.h>
#include <asm/stat.h>
#include <asm/unistd.h>
#include <linux/fcntl.h>
#include <linux/stat.h>

namespace {

// The stream's default buffer (BUFSIZ): the most it reads at a time, and
// what it reads where the file's block size is no smaller (see the top).
constexpr unsigned long stream_buffer = 8192;

} // namespace

namespace sys {

// The block size is asked for as the C library asks for an open file's status,
// so that a kernel or a filter that refuses one of these calls gives both builds
// the same answer. Which calls it makes is the architecture table's to say (its
// STATUS), and the build passes it on: HEADPROBE_STATUS_BY_STATX where statx
// comes first, HEADPROBE_FSTATAT naming the call made alone or where the kernel
// has no statx, newfstatat or fstatat64.
#define HEADPROBE_PASTE(a, b) HEADPROBE_PASTE_(a, b)
#define HEADPROBE_PASTE_(a, b) a##b
// The answer each of those calls writes, as the kernel's <asm/stat.h> lays it out.
#define HEADPROBE_ANSWER_newfstatat stat
#define HEADPROBE_ANSWER_fstatat64 stat64
#define HEADPROBE_FSTATAT_ANSWER HEADPROBE_PASTE(HEADPROBE_ANSWER_, HEADPROBE_FSTATAT)

enum class nr : long {
    read = __NR_read,
    write = __NR_write,
    close = __NR_close,
    rt_sigprocmask = __NR_rt_sigprocmask,
#if HEADPROBE_STATUS_BY_STATX
    statx = __NR_statx,
#endif
    fstatat = HEADPROBE_PASTE(__NR_, HEADPROBE_FSTATAT),
    exit_group = __NR_exit_group,
    exit = __NR_exit,
    openat = __NR_openat
};

// The port contract. A system call takes up to five arguments (statx's), those
// a caller leaves out being 0, and returns the kernel's result, -4095 to -1
// being -errno. Each architecture's block below, selected by the same condition
// on the compiler's macros as its declaration in cmake/architectures.cmake,
// supplies:
//   - the definition of `call`: the architecture's calling convention for
//     system calls, written once, with a "memory" clobber, since the kernel
//     reads and writes our buffers;
//   - HEADPROBE_TRAP: an instruction that faults, and does so under qemu-user
//     too (which runs some a kernel would refuse, SH's trapa, as system
//     calls), for a run that the kernel will not end; not __builtin_trap(),
//     which some targets make a call to abort;
//   - `_start`: entry code that begins with the architecture's landing pad for
//     indirect branches (where it has one), ends the frame chain, aligns the
//     stack pointer as the ABI wants it at a call (on a stack that grows up,
//     rounding up, past what the kernel put there; with a stack bias, the
//     biased pointer), calls `freestanding_main` and passes its result to
//     `freestanding_exit`, which never returns.
// A block for a row with a fixed address must still assemble as
// position-independent code, which the suite links as a PIE to see it refused.
// The signal numbers, SIG_BLOCK and the size of the signal set come from the
// target's <asm/signal.h>; how the block size is asked for, how the image is
// linked and the ABI's own sections of it, from its row of the table. So a
// new architecture is this block, its row, which also tells the tests all they
// need of it, and its presets (cmake/cross.cmake builds every row):
// HACKING.md lists every place, in order.
// The bench's floors and the suite's probes are built on this port.
inline long call(nr n, long a, long b = 0, long c = 0, long d = 0, long e = 0);

#if defined(__x86_64__) && defined(__LP64__)

// x86-64: the number goes in rax and the arguments in rdi, rsi, rdx, r10 and
// r8; `syscall` returns in rax and clobbers rcx and r11.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    long ret;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(ret)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return ret;
}

#define HEADPROBE_TRAP "ud2"

// The kernel starts us here with the stack pointer at argc, which we never read.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        endbr64                 # a landing pad, as every function built with IBT has
        xor     %ebp, %ebp      # no caller: end the frame-pointer chain
        and     $-16, %rsp      # the ABI wants rsp 16-byte aligned at a call
        call    freestanding_main # argc, argv and the environment go unread
        mov     %eax, %edi      # its result is the exit status
        call    freestanding_exit # never returns
        .size   _start, . - _start
)");

#elif defined(__aarch64__) && defined(__AARCH64EL__)

// AArch64: the number goes in x8 and the arguments in x0 to x4; `svc #0`
// returns in x0 and clobbers nothing else.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long x8 asm("x8") = static_cast<long>(n);
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
}

#define HEADPROBE_TRAP "udf #0"

// The kernel starts us here with sp at argc, which we never read, and 16-byte
// aligned; aligning it again costs one instruction and states the rule where the
// stack begins. Hardware faults on a load or store through a misaligned sp, but
// qemu-user, which the suite runs under, does not: the suite's alignment probe
// looks at sp itself.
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
        bl      freestanding_main // argc, argv and the environment go unread
        bl      freestanding_exit // its result, in w0, is the exit status; never returns
        .size   _start, . - _start
)");

#elif defined(__riscv) && __riscv_xlen == 64

// 64-bit RISC-V: the number goes in a7 and the arguments in a0 to a4; `ecall`
// returns in a0 and clobbers nothing else.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long a7 asm("a7") = static_cast<long>(n);
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    register long a3 asm("a3") = d;
    register long a4 asm("a4") = e;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4) : "memory");
    return a0;
}

#define HEADPROBE_TRAP "unimp"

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
        call    freestanding_main # argc, argv and the environment go unread
        call    freestanding_exit # its result, in a0, is the exit status; never returns
        .size   _start, . - _start
)");

#elif defined(__i386__)

// i386: the number goes in eax and the arguments in ebx, ecx, edx, esi and
// edi; `int $0x80` returns in eax and clobbers nothing else. In a PIE the
// compiler may keep the GOT's address in ebx: it saves it around an asm that
// takes ebx.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    long ret;
    asm volatile("int $0x80"
                 : "=a"(ret)
                 : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e)
                 : "memory");
    return ret;
}

#define HEADPROBE_TRAP "ud2"

// The kernel starts us here with the stack pointer at argc, which we never read.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        endbr32                 # a landing pad, as every function built with IBT has
        xor     %ebp, %ebp      # no caller: end the frame-pointer chain
        and     $-16, %esp      # the ABI wants esp 16-byte aligned at a call
        call    freestanding_main # argc, argv and the environment go unread
        sub     $12, %esp       # aligned again once the argument is pushed
        push    %eax            # its result is the exit status, passed on the stack
        call    freestanding_exit # never returns
        .size   _start, . - _start
)");

#elif defined(__ARM_EABI__) && defined(__ARMEL__)

// 32-bit Arm, EABI (armhf, in Thumb-2; armel, in ARM): the number goes in r7
// and the arguments in r0 to r4; `svc #0` returns in r0 and clobbers nothing
// else. In Thumb code r7 is the frame pointer, which the compiler will not bind
// to an operand, so the call saves r7, puts the number there and restores it.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    register long r3 asm("r3") = d;
    register long r4 asm("r4") = e;
    long saved;
    asm volatile("mov %1, r7\n\tmov r7, %2\n\tsvc #0\n\tmov r7, %1"
                 : "+r"(r0), "=&r"(saved)
                 : "r"(static_cast<long>(n)), "r"(r1), "r"(r2), "r"(r3), "r"(r4)
                 : "memory");
    return r0;
}

#define HEADPROBE_TRAP "udf #0"

// The kernel starts us here, in ARM state, with sp at argc, which we never
// read. The entry code is ARM, whatever the compiler writes (Thumb-2 for armhf);
// the linker turns the calls into ones that switch state where they must.
#ifdef __thumb__
#define HEADPROBE_COMPILER_STATE ".thumb"
#else
#define HEADPROBE_COMPILER_STATE ".arm"
#endif
asm(R"(
        .text
        .arm
        .globl  _start
        .type   _start, %function
_start:
        mov     r11, #0         @ no caller: end the frame-pointer chain, of ARM code
        mov     r7, #0          @ and of Thumb code
        mov     lr, #0          @ and the return address with it
        bic     sp, sp, #7      @ the ABI wants sp 8-byte aligned at a call
        bl      freestanding_main @ argc, argv and the environment go unread
        bl      freestanding_exit @ its result, in r0, is the exit status; never returns
        .size   _start, . - _start
)" HEADPROBE_COMPILER_STATE "\n");

#elif (defined(__powerpc64__) && ((defined(__LITTLE_ENDIAN__) && _CALL_ELF == 2) ||                \
                                  (defined(__BIG_ENDIAN__) && _CALL_ELF == 1))) ||                 \
    (defined(__powerpc__) && !defined(__powerpc64__) && defined(__BIG_ENDIAN__) &&                 \
     !defined(__SPE__))

// PowerPC, 64-bit little-endian with ELFv2 (ppc64el), 64-bit big-endian with
// ELFv1 (ppc64) and 32-bit big-endian (powerpc): the number goes in r0 and the
// arguments in r3 to r7; `sc` returns in r3 and, on failure, sets the
// summary-overflow bit of cr0 with a positive errno in r3, which the asm
// negates. The kernel may change r0, r4 to r12, cr0, ctr and xer.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long r0 asm("r0") = static_cast<long>(n);
    register long r3 asm("r3") = a;
    register long r4 asm("r4") = b;
    register long r5 asm("r5") = c;
    register long r6 asm("r6") = d;
    register long r7 asm("r7") = e;
    asm volatile("sc\n\tbns+ 1f\n\tneg %1, %1\n1:"
                 : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7)
                 :
                 : "r8", "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
    return r3;
}

#define HEADPROBE_TRAP "trap"

#if defined(__powerpc64__) && _CALL_ELF == 2
// The kernel starts us here with r1 at argc, which we never read, and nothing
// in r2 or r12: the entry code finds the TOC, through which the code reaches
// its constants, from its own address.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        bcl     20, 31, 1f      # the address of 1, in lr
1:      mflr    12
        addis   2, 12, (.TOC. - 1b)@ha  # the TOC pointer
        addi    2, 2, (.TOC. - 1b)@l
        li      0, 0
        mtlr    0               # no caller: no return address
        clrrdi  1, 1, 4         # the ABI wants r1 16-byte aligned
        stdu    0, -32(1)       # a minimal frame, whose back chain of 0 ends the chain
        bl      freestanding_main # argc, argv and the environment go unread
        nop
        bl      freestanding_exit # its result, in r3, is the exit status; never returns
        nop
        .size   _start, . - _start
)");
#elif defined(__powerpc64__)
// ELFv1: _start, the entry point, is a function descriptor, which names the
// code and the TOC, through which the code reaches its constants. The kernel
// starts us at that code with r2 at that TOC and r1 at argc, which we never
// read. The code is position-dependent (the table's FIXED_ADDRESS): every
// function has a descriptor of absolute addresses, which in a PIE only a
// loader would relocate.
asm(R"(
        .section .opd, "aw"
        .align  3
        .globl  _start
        .type   _start, @function
_start:
        .quad   .L._start, .TOC.@tocbase, 0 # code, TOC, and no environment pointer
        .text
.L._start:
        li      0, 0
        mtlr    0               # no caller: no return address
        clrrdi  1, 1, 4         # the ABI wants r1 16-byte aligned
        stdu    0, -112(1)      # a minimal frame, with the 64 bytes a callee may keep its
                                # arguments in; its back chain of 0 ends the chain
        bl      freestanding_main # argc, argv and the environment go unread
        nop
        bl      freestanding_exit # its result, in r3, is the exit status; never returns
        nop
        .size   _start, . - .L._start
)");
#else
// The kernel starts us here with r1 at argc, which we never read. The code is
// position-dependent (the table's FIXED_ADDRESS) and reaches its constants by
// their absolute addresses, so there is no GOT pointer to set up; r2, the
// thread pointer, and r13, the small-data pointer, are never read.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        li      0, 0
        mtlr    0               # no caller: no return address
        clrrwi  1, 1, 4         # the ABI wants r1 16-byte aligned
        stwu    0, -16(1)       # a minimal frame, whose back chain of 0 ends the chain
        bl      freestanding_main # argc, argv and the environment go unread
        bl      freestanding_exit # its result, in r3, is the exit status; never returns
        .size   _start, . - _start
)");
#endif

#elif defined(__s390x__)

// s390x: the number goes in r1 and the arguments in r2 to r6; `svc 0` returns
// in r2 and clobbers nothing else.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long r1 asm("r1") = static_cast<long>(n);
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    register long r4 asm("r4") = c;
    register long r5 asm("r5") = d;
    register long r6 asm("r6") = e;
    asm volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3), "d"(r4), "d"(r5), "d"(r6) : "memory");
    return r2;
}

#define HEADPROBE_TRAP ".word 0" // no instruction has opcode 0

// The kernel starts us here with r15 at argc, which we never read.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        lghi    %r11, 0                 # no caller: end the frame-pointer chain
        lghi    %r14, 0                 # and the return address with it
        nill    %r15, 0xfff8            # the ABI wants r15 8-byte aligned
        aghi    %r15, -160              # the save area a callee may write
        xc      0(8, %r15), 0(%r15)     # its back chain of 0 ends the chain
        brasl   %r14, freestanding_main # argc, argv and the environment go unread
        brasl   %r14, freestanding_exit # its result, in r2, is the exit status; never returns
        .size   _start, . - _start
)");

#elif defined(__mips__) && defined(__MIPSEL__) && (_MIPS_SIM == _ABI64 || _MIPS_SIM == _ABIO32)

// MIPS, little-endian, n64 (mips64el) and o32 (mipsel): the number goes in v0
// and the arguments in a0 to a3, the fifth in a4 on n64 and on o32 at 16 bytes
// above the stack pointer, where the kernel reads it from (and fails the call
// with EFAULT should that be unmapped), so the asm makes room for it. `syscall`
// returns in v0, with a3 set on failure and v0 then a positive errno, which the
// function negates. The kernel may change $1, $3, $8 to $15 ($8 and $9 being
// n64's a4 and a5, which it keeps), $24, $25, hi and lo. The code is
// position-dependent (the table's FIXED_ADDRESS): nothing is reached through
// gp or a GOT, so neither is set up.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long v0 asm("$2") = static_cast<long>(n);
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
#if _MIPS_SIM == _ABI64
    register long a4 asm("$8") = e;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a3)
                 : "r"(a0), "r"(a1), "r"(a2), "r"(a4)
                 : "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                   "memory");
#else
    asm volatile("addiu $sp, $sp, -32\n\tsw %5, 16($sp)\n\tsyscall\n\taddiu $sp, $sp, 32"
                 : "+r"(v0), "+r"(a3)
                 : "r"(a0), "r"(a1), "r"(a2), "r"(e)
                 : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25",
                   "hi", "lo", "memory");
#endif
    return a3 != 0 ? -v0 : v0;
}

#define HEADPROBE_TRAP "teq $zero, $zero"

// The kernel starts us here with sp at argc, which we never read. The
// assembler fills the branches' delay slots.
#if _MIPS_SIM == _ABI64
#define HEADPROBE_ENTRY_STACK                                                                      \
    "        li      $t0, -16\n"                                                                   \
    "        and     $sp, $sp, $t0   # the ABI wants sp 16-byte aligned at a call\n"
#else
#define HEADPROBE_ENTRY_STACK                                                                      \
    "        li      $t0, -8\n"                                                                    \
    "        and     $sp, $sp, $t0   # the ABI wants sp 8-byte aligned at a call\n"                \
    "        addiu   $sp, $sp, -16   # and 16 bytes above it a callee may keep its arguments in\n"
#endif
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
        .ent    _start
_start:
        move    $fp, $zero      # no caller: end the frame-pointer chain
        move    $ra, $zero      # and the return address with it
)" HEADPROBE_ENTRY_STACK R"(
        jal     freestanding_main # argc, argv and the environment go unread
        move    $a0, $v0        # its result is the exit status
        jal     freestanding_exit # never returns
        .end    _start
        .size   _start, . - _start
)");

#elif defined(__hppa__) && !defined(__LP64__)

// 32-bit PA-RISC: the number goes in r20 and the arguments in r26 down to r22;
// `ble 0x100(%sr2, %r0)` branches to the kernel's gateway page with the return
// address in r31, the instruction in its delay slot (here the one that sets
// r20) running first, and the result comes back in r28. The kernel may change
// every register a callee may (r1, r2, r19 to r26, r29 and r31). In
// position-independent code r19 is the PIC register, which the compiler will
// not let an asm clobber, so the asm keeps it in a register of the compiler's
// choosing that the kernel leaves alone.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long r26 asm("r26") = a;
    register long r25 asm("r25") = b;
    register long r24 asm("r24") = c;
    register long r23 asm("r23") = d;
    register long r22 asm("r22") = e;
    register long r28 asm("r28");
    long saved;
    asm volatile("copy %%r19, %1\n\tble 0x100(%%sr2, %%r0)\n\tcopy %7, %%r20\n\tcopy %1, %%r19"
                 : "=r"(r28), "=&r"(saved), "+r"(r26), "+r"(r25), "+r"(r24), "+r"(r23), "+r"(r22)
                 : "r"(static_cast<long>(n))
                 : "r1", "r2", "r20", "r21", "r29", "r31", "memory");
    return r28;
}

// A privileged instruction, as GCC's own trap is: `break` would be a
// breakpoint, which a debugger may step over.
#define HEADPROBE_TRAP "iitlbp %r0, (%sr0, %r0)"

// The kernel starts us here with sp just past what it put on the stack, which
// grows up. A callee keeps its return address and arguments in the 64 bytes
// below its sp, the caller's frame marker and argument words, so those must
// hold nothing of the kernel's. The assembler fills no delay slot.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        ldo     127(%sp), %sp   ; past the kernel's words and a frame marker
        depi    0, 31, 6, %sp   ; rounded up: the ABI wants sp 64-byte aligned
        copy    %r0, %r3        ; no caller: end the frame-pointer chain
        stw     %r0, -4(%sp)    ; and the frame marker's previous sp
        copy    %r0, %r2        ; and the return address with it
        bl      freestanding_main, %r2 ; argc, argv and the environment go unread
        nop                     ; the delay slot
        bl      freestanding_exit, %r2 ; never returns
        copy    %r28, %r26      ; in the delay slot: its result is the exit status
        .size   _start, . - _start
)");

#elif defined(__sh__) && defined(__SH4__) && defined(__LITTLE_ENDIAN__)

// SH-4, little-endian: the number goes in r3 and the arguments in r4 to r7,
// the fifth in r0; `trapa #0x15` (0x10 and the count of arguments, the most
// of any call here) returns in r0 and may change the T bit. The five `or`s
// after it are the C library's too: some SH processors run the instructions
// just after a trapa before the trap is taken. The code is position-dependent
// (the table's FIXED_ADDRESS).

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long r3 asm("r3") = static_cast<long>(n);
    register long r4 asm("r4") = a;
    register long r5 asm("r5") = b;
    register long r6 asm("r6") = c;
    register long r7 asm("r7") = d;
    register long r0 asm("r0") = e;
    asm volatile("trapa #0x15\n\tor r0, r0\n\tor r0, r0\n\tor r0, r0\n\tor r0, r0\n\tor r0, r0"
                 : "+z"(r0)
                 : "r"(r3), "r"(r4), "r"(r5), "r"(r6), "r"(r7)
                 : "t", "memory");
    return r0;
}

// Not a trapa, which qemu-user runs as a system call whatever its number: a
// load from address 0, which nothing maps, faults on a kernel and under qemu
// alike.
#define HEADPROBE_TRAP "mov #0, r1\n\tmov.l @r1, r1"

// The kernel starts us here with r15 at argc, which we never read. The calls
// are PC-relative, each to an offset from its literal, so that the code
// assembles as position-independent code too.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        mov     #0, r14         ! no caller: end the frame-pointer chain
        lds     r14, pr         ! and the return address with it
        mov     #-4, r0
        and     r0, r15         ! the ABI wants r15 4-byte aligned at a call
        mov.l   1f, r1
        bsrf    r1              ! freestanding_main: argc, argv and the environment go unread
        nop
2:      mov.l   3f, r1
        bsrf    r1              ! freestanding_exit, which never returns
        mov     r0, r4          ! (in the delay slot) its result is the exit status
4:
        .p2align 2
1:      .long   freestanding_main - 2b
3:      .long   freestanding_exit - 4b
        .size   _start, . - _start
)");

#elif defined(__m68k__)

// m68k: the number goes in d0 and the arguments in d1 to d5; `trap #0`
// returns in d0 and clobbers nothing else.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long d0 asm("d0") = static_cast<long>(n);
    register long d1 asm("d1") = a;
    register long d2 asm("d2") = b;
    register long d3 asm("d3") = c;
    register long d4 asm("d4") = d;
    register long d5 asm("d5") = e;
    asm volatile("trap #0" : "+d"(d0) : "d"(d1), "d"(d2), "d"(d3), "d"(d4), "d"(d5) : "memory");
    return d0;
}

#define HEADPROBE_TRAP "illegal"

// The kernel starts us here with sp at argc, which we never read. An address
// register takes no `and`, so sp is aligned through d0. The calls are
// PC-relative, so that the block assembles as position-independent code too.
// The code is position-dependent (the table's FIXED_ADDRESS).
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
_start:
        sub.l   %fp, %fp        | no caller: end the frame-pointer chain
        move.l  %sp, %d0
        and.l   #-4, %d0        | the ABI wants sp 4-byte aligned at a call
        move.l  %d0, %sp
        bsr.l   freestanding_main | argc, argv and the environment go unread
        move.l  %d0, -(%sp)     | its result is the exit status, passed on the stack
        bsr.l   freestanding_exit | never returns
        .size   _start, . - _start
)");

#elif defined(__alpha__)

// Alpha: the number goes in v0 ($0) and the arguments in a0 to a4 ($16 to
// $20); `callsys` returns in v0, with a3 ($19) set on failure and v0 then a
// positive errno, which the function negates. The kernel may change $1 to $8,
// a0 to a5 ($16 to $21), $22 to $25, pv ($27) and at ($28), as the C library
// takes it.

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long v0 asm("$0") = static_cast<long>(n);
    register long a0 asm("$16") = a;
    register long a1 asm("$17") = b;
    register long a2 asm("$18") = c;
    register long a3 asm("$19") = d;
    register long a4 asm("$20") = e;
    asm volatile("callsys"
                 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3), "+r"(a4)
                 :
                 : "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$21", "$22", "$23", "$24",
                   "$25", "$27", "$28", "memory");
    return a3 != 0 ? -v0 : v0;
}

#define HEADPROBE_TRAP "call_pal 0x81" // bugchk: SIGTRAP from a kernel and from qemu-user

// The kernel starts us here with sp at argc, which we never read, and with no
// pv ($27) promised to find gp from: the entry code takes its own address with
// a branch instead. The code reaches its constants gp-relative; the calls name
// !samegp, since every function of the image shares the one gp, and so skip
// each callee's own gp set-up.
asm(R"(
        .text
        .globl  _start
        .type   _start, @function
        .ent    _start
_start:
        .frame  $30, 0, $26, 0
        br      $gp, 1f         # the address of 1, in gp
1:      ldgp    $gp, 0($gp)     # the global pointer, from that address
        .prologue 1
        mov     $31, $15        # no caller: end the frame-pointer chain
        mov     $31, $26        # and the return address with it
        bic     $30, 15, $30    # the ABI wants sp 16-byte aligned at a call
        bsr     $26, freestanding_main !samegp # argc, argv and the environment go unread
        ldgp    $gp, 0($26)     # gp again, as after any call
        mov     $0, $16         # its result is the exit status
        bsr     $26, freestanding_exit !samegp # never returns
        .end    _start
        .size   _start, . - _start
)");

#elif defined(__sparc__) && defined(__arch64__)

// 64-bit SPARC: the number goes in g1 and the arguments in o0 to o4; `ta 0x6d`
// returns in o0 and, on failure, sets the carry of xcc with a positive errno
// in o0, which the asm negates in the delay slot of a branch that annuls it
// unless taken. The kernel changes the condition codes and nothing else that
// these calls use (o1 carries a second result only for fork's kind).

inline long call(nr n, long a, long b, long c, long d, long e)
{
    register long g1 asm("g1") = static_cast<long>(n);
    register long o0 asm("o0") = a;
    register long o1 asm("o1") = b;
    register long o2 asm("o2") = c;
    register long o3 asm("o3") = d;
    register long o4 asm("o4") = e;
    asm volatile("ta 0x6d\n\tbcs,a,pn %%xcc, 1f\n\tneg %0\n1:"
                 : "+r"(o0)
                 : "r"(g1), "r"(o1), "r"(o2), "r"(o3), "r"(o4)
                 : "cc", "memory");
    return o0;
}

#define HEADPROBE_TRAP "illtrap 0"

// The kernel starts us here with sp 2047 bytes (the ABI's stack bias) below the
// 128-byte area where our register window may be saved, and argc above that,
// which we never read. SPARC has no landing pads. The assembler does not fill
// delay slots, so each call's is a nop.
asm(R"(
        .text
        .globl  _start
        .type   _start, #function
_start:
        mov     %g0, %fp        ! no caller: end the frame-pointer chain
        mov     %g0, %i7        ! and the return address with it
        add     %sp, 2047, %g1  ! the real stack address, without the bias
        and     %g1, -16, %g1   ! the ABI wants it 16-byte aligned
        sub     %g1, 2047 + 176, %sp ! a minimal frame: the window's save area and six argument words
        call    freestanding_main ! argc, argv and the environment go unread
        nop
        call    freestanding_exit ! its result, in o0, is the exit status; never returns
        nop
        .size   _start, . - _start
)");

#else
#error "no block for this architecture: see the port contract above"
#endif

constexpr int stdout_fd = 1;
// Where long is 32 bits, a file past 2 GiB opens only when the flag asks for it.
constexpr int open_flags = O_RDONLY | (sizeof(long) == 4 ? O_LARGEFILE : 0);

// The kernel's signal set: _NSIG bits (64 where its <asm/signal.h> leaves
// _NSIG to the C library, as x86's, Arm's and s390's do; __NEW_NSIG where it
// keeps _NSIG for the old 32-bit set of sigprocmask, as SPARC's does), in words
// of a long; signal n at bit n - 1.
#if defined(__NEW_NSIG)
constexpr int signal_count = __NEW_NSIG;
#elif defined(_NSIG)
constexpr int signal_count = _NSIG;
#else
constexpr int signal_count = 64;
#endif
constexpr int word_bits = 8 * sizeof(unsigned long);
struct sigset {
    unsigned long word[signal_count / word_bits];
};
constexpr sigset with(sigset set, int sig)
{
    set.word[(sig - 1) / word_bits] |= 1UL << ((sig - 1) % word_bits);
    return set;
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

#if HEADPROBE_STATUS_BY_STATX
inline int statx(int dir_fd, const char *path, int flags, unsigned mask, struct ::statx *buf)
{
    return static_cast<int>(call(nr::statx, dir_fd, reinterpret_cast<long>(path), flags,
                                 static_cast<long>(mask), reinterpret_cast<long>(buf)));
}
#endif

// newfstatat or fstatat64, as the build names it.
inline int fstatat(int dir_fd, const char *path, struct ::HEADPROBE_FSTATAT_ANSWER *buf, int flags)
{
    return static_cast<int>(call(nr::fstatat, dir_fd, reinterpret_cast<long>(path),
                                 reinterpret_cast<long>(buf), flags));
}

inline void exit_group(int status)
{
    call(nr::exit_group, status);
}

inline void exit(int status)
{
    call(nr::exit, status);
}

} // namespace sys

// Called by _start with freestanding_main's result; unmangled so that the entry
// code can name it, and kept by a link-time optimiser, which cannot see into the
// entry code. It ends the run as _exit does in musl and in the GNU C library of
// Debian 12 (later ones fault at once): should the kernel refuse to end the
// process (a seccomp filter may), it ends the thread, the only one, with the
// same status, which the exit status must be on every path; should that be
// refused too, the run faults right here, and whatever the compiler laid out
// next is never run.
extern "C" [[noreturn, gnu::used]] void freestanding_exit(int status)
{
    sys::exit_group(status);
    sys::exit(status);
    asm volatile(HEADPROBE_TRAP);
    __builtin_unreachable();
}

// What the entry code calls: not `main`, which is the hosted program's and may
// not be given C linkage, but a name of its own for the entry code to name; kept
// through link-time optimisation, which cannot see into the entry code.
extern "C" [[gnu::used]] int freestanding_main();

namespace {

// The open file's block size, or 0 where the kernel gives none (as some
// filesystems do) or refuses to say.
inline unsigned long block_size(int fd)
{
#if HEADPROBE_STATUS_BY_STATX
    struct ::statx stx;
    const int failed = sys::statx(fd, "", AT_NO_AUTOMOUNT | AT_EMPTY_PATH, STATX_BASIC_STATS, &stx);
    if (failed == 0)
        return stx.stx_blksize;
    // A kernel before 4.11; any other refusal stands, as it does for the stream.
    if (failed != -ENOSYS)
        return 0;
#endif
    struct ::HEADPROBE_FSTATAT_ANSWER st;
    if (sys::fstatat(fd, "", &st, AT_EMPTY_PATH) == 0)
        return static_cast<unsigned long>(st.st_blksize);
    return 0;
}

// How much the stream reads at a time from the open file fd (see the top).
inline unsigned long read_size(int fd)
{
    const unsigned long size = block_size(fd);
    return size > 0 && size < stream_buffer ? size : stream_buffer;
}

// Blocked once the file is open, as the portable build does (see the top).
inline void block_quiet_signals()
{
    // Static, as `digits` is (see put_line): where it is larger than a word,
    // an unoptimised build would otherwise copy it to the stack with memcpy.
    static constexpr sys::sigset quiet = sys::with(sys::with({}, SIGPIPE), SIGXFSZ);
    sys::rt_sigprocmask(SIG_BLOCK, &quiet, nullptr);
}

} // namespace

// The bench's floors are built on the port above with a freestanding_main of their own.
#ifndef HEADPROBE_PORT_ONLY

namespace {

// Appends the line for value at `at` and returns the new end.
char *put_line(char *at, unsigned value)
{
    // Static, so that no compiler copies it to the stack with memcpy, which there
    // is none of; even, so that s390x reaches it PC-relative and not through a GOT
    // entry, which would need relocating.
    alignas(2) static constexpr char digits[] = "0123456789abcdef";
    int width = 1;
    while (width < 8 && (value >> (4 * width)) != 0)
        ++width;
    for (int i = width - 1; i >= 0; --i, value >>= 4)
        at[i] = digits[value & 0xf];
    at[width] = '\n';
    return at + width + 1;
}

// Short writes are continued; an error, a write of nothing or an answer of
// more than was asked ends the output and nothing else.
void write_all(const char *buf, unsigned long len)
{
    while (len > 0) {
        const long n = sys::write(sys::stdout_fd, buf, len);
        // More than was asked is no answer a kernel gives (a tracer may): taken
        // as written, it would carry the rest of the output past the buffer.
        if (n <= 0 || static_cast<unsigned long>(n) > len)
            return;
        buf += n;
        len -= static_cast<unsigned long>(n);
    }
}

} // namespace

int freestanding_main()
{
    const int fd = sys::openat(AT_FDCWD, input_name, sys::open_flags);
    if (fd < 0)
        return 0;
    block_quiet_signals();

    const unsigned long size = read_size(fd);
    // Bytes read, of which the first `used` have been printed: as large as a
    // read and no larger, as the stack may be small (ulimit -s).
    char *const in = static_cast<char *>(__builtin_alloca(size));
    // The stack is one mapping, and its far end lies at one end of the buffer or
    // the other as the stack grows down or (hppa) up: both touched here, a stack
    // that cannot grow to hold the buffer ends the run as it ends any program
    // (SIGSEGV, nothing printed), where the read would fail for it (EFAULT) and
    // the file's bytes print as missing.
    static_cast<volatile char *>(in)[0] = 0;
    static_cast<volatile char *>(in)[size - 1] = 0;
    long have = 0;
    long used = 0;
    bool at_end = false;
    char out[byte_count * (sizeof "ffffffff\n" - 1)]; // five lines at their widest
    char *end = out;
    for (int pass = 0; pass < byte_count; ++pass) {
        if (used == have && !at_end) {
            const long n = sys::read(fd, in, size);
            have = n > 0 ? n : 0;
            used = 0;
            at_end = n == 0;
        }
        const int c = used < have ? static_cast<unsigned char>(in[used++]) : -1;
        end = put_line(end, widen(c));
    }
    sys::close(fd);
    write_all(out, static_cast<unsigned long>(end - out));
    return 0;
}

#endif // HEADPROBE_PORT_ONLY

#endif
