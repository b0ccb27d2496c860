// SPDX-License-Identifier: MIT
// The benchmark's floors, built as headprobe is: one read-only segment, no
// runtime. headprobe_floor exits at once, so spawning it costs the fork, exec and
// reap that every program pays and nothing more. headprobe_job_floor
// (HEADPROBE_JOB_FLOOR) makes headprobe's system calls and nothing else: it opens
// __main__.py, reads five bytes, closes it, blocks the two signals and writes the
// five lines of the bench's input, so the gap between it and headprobe is
// headprobe's own code.

#include <asm/unistd.h>

#define NUMBER(n) #n
#define NR(call) NUMBER(call)

#if defined(__x86_64__) && defined(__LP64__)
#ifndef HEADPROBE_JOB_FLOOR
asm(R"(
        .text
        .globl  _start
_start:
        mov     $)" NR(__NR_exit_group) R"(, %eax
        xor     %edi, %edi              # status 0
        syscall
)");
#else
asm(R"(
        .text
        .globl  _start
_start:
        mov     $)" NR(__NR_openat) R"(, %eax
        mov     $-100, %edi             # AT_FDCWD
        lea     name(%rip), %rsi
        xor     %edx, %edx              # O_RDONLY
        syscall
        mov     %eax, %ebx              # the descriptor
        sub     $16, %rsp               # the bytes read
        mov     $)" NR(__NR_read) R"(, %eax
        mov     %ebx, %edi
        mov     %rsp, %rsi
        mov     $5, %edx
        syscall
        mov     $)" NR(__NR_close) R"(, %eax
        mov     %ebx, %edi
        syscall
        mov     $)" NR(__NR_rt_sigprocmask) R"(, %eax
        xor     %edi, %edi              # SIG_BLOCK
        lea     quiet(%rip), %rsi
        xor     %edx, %edx
        mov     $8, %r10d               # the size of the set
        syscall
        mov     $)" NR(__NR_write) R"(, %eax
        mov     $1, %edi
        lea     lines(%rip), %rsi
        mov     $lines_end - lines, %edx
        syscall
        mov     $)" NR(__NR_exit_group) R"(, %eax
        xor     %edi, %edi
        syscall
        .section .rodata
name:   .asciz  "__main__.py"
        .balign 8
quiet:  .quad   (1 << 12) | (1 << 24)   # SIGPIPE, SIGXFSZ
lines:  .ascii  "70\n72\n69\n6e\n74\n"
lines_end:
)");
#endif
#elif defined(__aarch64__)
#ifndef HEADPROBE_JOB_FLOOR
asm(R"(
        .text
        .globl  _start
_start:
        mov     x8, #)" NR(__NR_exit_group) R"(
        mov     x0, #0                  // status 0
        svc     #0
)");
#else
asm(R"(
        .text
        .globl  _start
_start:
        mov     x8, #)" NR(__NR_openat) R"(
        mov     x0, #-100               // AT_FDCWD
        adr     x1, name
        mov     x2, #0                  // O_RDONLY
        svc     #0
        mov     x19, x0                 // the descriptor
        sub     sp, sp, #16             // the bytes read
        mov     x8, #)" NR(__NR_read) R"(
        mov     x1, sp
        mov     x2, #5
        svc     #0
        mov     x8, #)" NR(__NR_close) R"(
        mov     x0, x19
        svc     #0
        mov     x8, #)" NR(__NR_rt_sigprocmask) R"(
        mov     x0, #0                  // SIG_BLOCK
        adr     x1, quiet
        mov     x2, #0
        mov     x3, #8                  // the size of the set
        svc     #0
        mov     x8, #)" NR(__NR_write) R"(
        mov     x0, #1
        adr     x1, lines
        mov     x2, #lines_end - lines
        svc     #0
        mov     x8, #)" NR(__NR_exit_group) R"(
        mov     x0, #0
        svc     #0
name:   .asciz  "__main__.py"
        .balign 8
quiet:  .quad   (1 << 12) | (1 << 24)   // SIGPIPE, SIGXFSZ
lines:  .ascii  "70\n72\n69\n6e\n74\n"
lines_end:
)");
#endif
#else
#error "the floors know x86-64 and AArch64 only: the bench is not built for other architectures"
#endif
