# SPDX-License-Identifier: MIT
# The architectures the freestanding build knows, and which of them the compiler
# in use targets. The compiler decides, not the build machine: a cross compiler,
# an i386 chroot on a 64-bit kernel and x32 (which defines __x86_64__ with
# 32-bit longs) all show what they really build for.
#
# freestanding_architecture(NAME ...) declares one, with what the build, the
# packages and the tests need to know of it:
#   CONDITION          the condition on the compiler's predefined macros; src/main.cpp
#                      selects its block of system calls and entry code with the same one
#   DEBIAN             its Debian architecture
#   TRIPLET            its GNU triplet, as Debian's cross compiler (g++-TRIPLET) names it
#   PROCESSOR          CMAKE_SYSTEM_PROCESSOR for it, as debhelper names it
#   QEMU               its qemu-user program
#   ELF_MACHINE        its ELF machine, as <elf.h> names it
#   READELF            its ELF header's class, byte order and machine, and for
#                      32-bit Arm the float ABI of its flags, as readelf -h says them
#   STACK_ALIGNMENT    the stack pointer's alignment at a call, as its ABI wants it
#   PORT               ON for an architecture Debian builds as a port, not a release
#                      one (CI builds the ports in its whole run, not its quick set)
#   RUNS_ON            the rows whose machines run its programs natively, with no
#                      emulator (a 64-bit x86 kernel runs i386 programs)
#   STATUS             the calls the GNU C library asks an open file's status with:
#                      newfstatat or fstatat64 alone, or statx and where the
#                      kernel has none (ENOSYS) the one after it, newfstatat
#                      or fstatat64
# and, for an ABI that adds sections of its own to every program:
#   ABI_SECTIONS       each, as NAME or NAME=TYPE where a segment of that type
#                      (a number) points at it, for the kernel or a loader
# and, for an ABI whose position-independent code reaches its constants through
# GOT entries that only a loader relocates, with no relocation saying so (a
# static PIE would need _start to relocate its own GOT; MIPS), or a toolchain
# that makes no PIE (hppa), an image linked at a fixed address instead, whose
# text exec cannot randomise:
#   FIXED_ADDRESS      the address, the usual one for the ABI's executables
#   FIXED_FLAGS        the compiler flags for position-dependent code that
#                      reaches nothing through a GOT or a global pointer
#   PIE_REFUSED        what refuses a static PIE of this code, as the suite checks:
#                      empty for the link check, which finds GOT entries that only a
#                      loader relocates (MIPS); RELOCATIONS for the linker script,
#                      which finds the relocations a loader would apply (64-bit
#                      PowerPC's ELFv1, whose function descriptors hold addresses,
#                      and 32-bit PowerPC's, whose GOT entries carry relocations);
#                      POSITION_DEPENDENT where the toolchain makes no PIE at all:
#                      asked for a static PIE, it links a position-dependent image
#                      at 0 (GCC for hppa, SH and m68k)
# and, where its compiler miscompiles at the usual optimisation levels:
#   COMPILE_FLAGS      the flags every program for it is compiled with, after the
#                      caller's, that give a right program (say which fault)
#   C_LIBRARY_FAULT    why its C library, which the portable build and the
#                      suite's C library cases need, does not start under its
#                      emulator here (CI holds the row to it)
# and, where the toolchain's defaults do not give the freestanding build's image:
#   CODE_FLAGS         compiler flags for all freestanding code, as where GCC puts
#                      small constants in writable data (alpha's .sdata)
#   PIE_FLAGS          linker flags for the static PIE, where GCC's -static-pie
#                      asks the linker for none (alpha's passes neither -static
#                      nor -pie on)
# and, where GCC has branch protection for it, which the freestanding build then
# always uses:
#   BRANCH_PROTECTION  the compiler flag
#   PROPERTY, FEATURES the property note's type and the feature bits the flag
#                      marks, as <elf.h> names them
#   LANDING_PAD        the bytes of the instruction an indirect branch must land on
#   GUARDED            where the kernel enforces landing pads, the C expression that
#                      says whether this processor does
# and, where the suite can boot Debian's own kernel for it (HEADPROBE_GUEST_ROOT):
#   GUEST_MACHINE      the qemu-system program and its machine options
#   GUEST_PACKAGE      the Debian package of that program
#   GUEST_CONSOLE      the kernel's console on that machine's serial line
#   GUEST_KERNEL       the Debian release, architecture and metapackage of that kernel
# and CLANG, ON where CI builds and tests it with clang too (clang 14 crashes
# compiling for riscv64, armel's suite needs libatomic, which it does not link, and
# its static PIE for sparc64 needs relocations).
#
# `cmake -DFIELDS="DEBIAN TRIPLET" -P cmake/architectures.cmake` prints a line
# for each, its name and those fields, separated by tabs; CI reads it so.
set(freestanding_fields CONDITION DEBIAN TRIPLET PROCESSOR QEMU ELF_MACHINE READELF STACK_ALIGNMENT
    PORT RUNS_ON STATUS ABI_SECTIONS FIXED_ADDRESS FIXED_FLAGS PIE_REFUSED COMPILE_FLAGS
    C_LIBRARY_FAULT CODE_FLAGS PIE_FLAGS BRANCH_PROTECTION PROPERTY FEATURES LANDING_PAD GUARDED
    GUEST_MACHINE GUEST_PACKAGE GUEST_CONSOLE GUEST_KERNEL CLANG)
set(freestanding_names "")
function(freestanding_architecture name)
    cmake_parse_arguments(PARSE_ARGV 1 field "" "${freestanding_fields}" "")
    foreach(key IN LISTS freestanding_fields)
        set(arch_${name}_${key} "${field_${key}}" PARENT_SCOPE)
    endforeach()
    set(freestanding_names ${freestanding_names} ${name} PARENT_SCOPE)
endfunction()

freestanding_architecture(x86_64
    CONDITION "defined(__x86_64__) && defined(__LP64__)"
    DEBIAN amd64
    TRIPLET x86_64-linux-gnu
    PROCESSOR x86_64
    QEMU qemu-x86_64
    ELF_MACHINE EM_X86_64
    READELF "ELF64, little endian, Advanced Micro Devices X86-64"
    STACK_ALIGNMENT 16
    STATUS newfstatat
    CLANG ON
    BRANCH_PROTECTION -fcf-protection=full
    PROPERTY GNU_PROPERTY_X86_FEATURE_1_AND
    FEATURES "GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK"
    LANDING_PAD "f3 0f 1e fa") # endbr64
freestanding_architecture(aarch64
    CONDITION "defined(__aarch64__) && defined(__AARCH64EL__)"
    DEBIAN arm64
    TRIPLET aarch64-linux-gnu
    PROCESSOR aarch64
    QEMU qemu-aarch64
    ELF_MACHINE EM_AARCH64
    READELF "ELF64, little endian, AArch64"
    STACK_ALIGNMENT 16
    STATUS newfstatat
    CLANG ON
    BRANCH_PROTECTION -mbranch-protection=standard
    PROPERTY GNU_PROPERTY_AARCH64_FEATURE_1_AND
    FEATURES "GNU_PROPERTY_AARCH64_FEATURE_1_BTI | GNU_PROPERTY_AARCH64_FEATURE_1_PAC"
    LANDING_PAD "5f 24 03 d5" # bti c
    GUARDED "getauxval(AT_HWCAP2) & HWCAP2_BTI"
    # A processor with BTI and PAC, so that the kernel guards the landing pads.
    GUEST_MACHINE "qemu-system-aarch64;-M;virt;-cpu;max"
    GUEST_PACKAGE qemu-system-arm
    GUEST_CONSOLE ttyAMA0
    GUEST_KERNEL "bookworm;arm64;linux-image-arm64")
freestanding_architecture(riscv64
    CONDITION "defined(__riscv) && __riscv_xlen == 64"
    DEBIAN riscv64
    TRIPLET riscv64-linux-gnu
    PROCESSOR riscv64
    QEMU qemu-riscv64
    ELF_MACHINE EM_RISCV
    READELF "ELF64, little endian, RISC-V"
    STACK_ALIGNMENT 16
    STATUS newfstatat
    # OpenSBI, which qemu ships, as the firmware.
    GUEST_MACHINE "qemu-system-riscv64;-M;virt;-bios;default"
    GUEST_PACKAGE qemu-system-misc
    GUEST_CONSOLE ttyS0
    # Debian 12 has no riscv64.
    GUEST_KERNEL "trixie;riscv64;linux-image-riscv64")

freestanding_architecture(i386
    CONDITION "defined(__i386__)"
    DEBIAN i386
    TRIPLET i686-linux-gnu
    PROCESSOR i686
    QEMU qemu-i386
    ELF_MACHINE EM_386
    READELF "ELF32, little endian, Intel 80386"
    STACK_ALIGNMENT 16
    RUNS_ON x86_64
    STATUS "statx;fstatat64"
    CLANG ON
    BRANCH_PROTECTION -fcf-protection=full
    PROPERTY GNU_PROPERTY_X86_FEATURE_1_AND
    FEATURES "GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK"
    LANDING_PAD "f3 0f 1e fb") # endbr32
# One block of src/main.cpp serves both 32-bit Arm ABIs, little-endian as
# Debian's are (big-endian Arm and AArch64 get the portable build).
# armel programs run on armhf's kernel: the two share the kernel's ABI.
freestanding_architecture(armhf
    CONDITION "defined(__ARM_EABI__) && defined(__ARMEL__) && defined(__ARM_PCS_VFP)"
    DEBIAN armhf
    TRIPLET arm-linux-gnueabihf
    PROCESSOR arm
    QEMU qemu-arm
    ELF_MACHINE EM_ARM
    READELF "ELF32, little endian, ARM, hard-float"
    STACK_ALIGNMENT 8
    STATUS "statx;fstatat64"
    CLANG ON
    GUEST_MACHINE "qemu-system-arm;-M;virt;-cpu;cortex-a15"
    GUEST_PACKAGE qemu-system-arm
    GUEST_CONSOLE ttyAMA0
    GUEST_KERNEL "bookworm;armhf;linux-image-armmp")
freestanding_architecture(armel
    CONDITION "defined(__ARM_EABI__) && defined(__ARMEL__) && !defined(__ARM_PCS_VFP)"
    DEBIAN armel
    TRIPLET arm-linux-gnueabi
    PROCESSOR arm
    QEMU qemu-arm
    ELF_MACHINE EM_ARM
    READELF "ELF32, little endian, ARM, soft-float"
    STACK_ALIGNMENT 8
    STATUS "statx;fstatat64"
    GUEST_MACHINE "qemu-system-arm;-M;virt;-cpu;cortex-a15"
    GUEST_PACKAGE qemu-system-arm
    GUEST_CONSOLE ttyAMA0
    GUEST_KERNEL "bookworm;armhf;linux-image-armmp")
# Debian's ppc64el kernel has 64 KiB pages.
freestanding_architecture(ppc64le
    CONDITION "defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && _CALL_ELF == 2"
    DEBIAN ppc64el
    TRIPLET powerpc64le-linux-gnu
    PROCESSOR powerpc64le
    QEMU qemu-ppc64le
    ELF_MACHINE EM_PPC64
    READELF "ELF64, little endian, PowerPC64"
    STACK_ALIGNMENT 16
    STATUS newfstatat
    CLANG ON
    GUEST_MACHINE "qemu-system-ppc64;-M;pseries;-cpu;power9"
    GUEST_PACKAGE qemu-system-ppc
    GUEST_CONSOLE hvc0
    GUEST_KERNEL "bookworm;ppc64el;linux-image-powerpc64le")
# ELFv1, big-endian, as Debian's ports build it. Each function has a
# descriptor (.opd) of its code's and its TOC's absolute addresses, which in a
# PIE only a loader relocates: the image is linked at GNU ld's usual address,
# where the descriptors and the TOC are right as the linker writes them, so
# -fno-pie is all its code needs.
freestanding_architecture(ppc64
    CONDITION "defined(__powerpc64__) && defined(__BIG_ENDIAN__) && _CALL_ELF == 1"
    DEBIAN ppc64
    PORT ON
    TRIPLET powerpc64-linux-gnu
    PROCESSOR powerpc64
    QEMU qemu-ppc64
    ELF_MACHINE EM_PPC64
    READELF "ELF64, big endian, PowerPC64"
    STACK_ALIGNMENT 16
    STATUS newfstatat
    ABI_SECTIONS .opd
    FIXED_ADDRESS 0x10000000
    PIE_REFUSED RELOCATIONS
    CLANG ON)

# 32-bit big-endian PowerPC, a port of Debian's (no release of its own, so no
# Debian kernel on this machine's mirror to boot). Its position-independent code
# reaches every constant through a GOT entry that carries a relocation for a
# loader to apply (its PIEs are real, ET_DYN with no interpreter, but never
# without relocations), so the program is position-dependent code at GNU ld's
# default address. GCC's own code is then all it takes: it reaches constants
# by their absolute addresses, its small data through no register.
freestanding_architecture(powerpc
    CONDITION "defined(__powerpc__) && !defined(__powerpc64__) && defined(__BIG_ENDIAN__) && !defined(__SPE__)"
    DEBIAN powerpc
    PORT ON
    TRIPLET powerpc-linux-gnu
    PROCESSOR powerpc
    QEMU qemu-ppc
    ELF_MACHINE EM_PPC
    READELF "ELF32, big endian, PowerPC"
    STACK_ALIGNMENT 16
    STATUS "statx;fstatat64"
    FIXED_ADDRESS 0x10000000
    PIE_REFUSED RELOCATIONS
    CLANG ON)

freestanding_architecture(s390x
    CONDITION "defined(__s390x__)"
    DEBIAN s390x
    TRIPLET s390x-linux-gnu
    PROCESSOR s390x
    QEMU qemu-s390x
    ELF_MACHINE EM_S390
    READELF "ELF64, big endian, IBM S/390"
    STACK_ALIGNMENT 8
    STATUS newfstatat
    CLANG ON
    GUEST_MACHINE "qemu-system-s390x;-M;s390-ccw-virtio"
    GUEST_PACKAGE qemu-system-misc
    GUEST_CONSOLE ttysclp0
    GUEST_KERNEL "bookworm;s390x;linux-image-s390x")

# One block of src/main.cpp serves both MIPS ABIs Debian 12 releases, n64 and
# o32, little-endian. Their position-independent code needs a loader (see
# FIXED_ADDRESS above), and the kernel's signal set is 128 bits. GNU ld's
# default addresses for them; Debian's kernels are Debian 12's last for MIPS.
freestanding_architecture(mips64el
    CONDITION "defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64"
    DEBIAN mips64el
    TRIPLET mips64el-linux-gnuabi64
    PROCESSOR mips64
    QEMU qemu-mips64el
    ELF_MACHINE EM_MIPS
    READELF "ELF64, little endian, MIPS R3000"
    STACK_ALIGNMENT 16
    # Its stat has 32-bit times.
    STATUS "statx;newfstatat"
    ABI_SECTIONS ".MIPS.abiflags=0x70000003;.MIPS.options" # PT_MIPS_ABIFLAGS
    FIXED_ADDRESS 0x120000000
    FIXED_FLAGS "-mno-abicalls;-G0"
    GUEST_MACHINE "qemu-system-mips64el;-M;malta;-cpu;5KEc"
    GUEST_PACKAGE qemu-system-mips
    GUEST_CONSOLE ttyS0
    GUEST_KERNEL "bookworm;mips64el;linux-image-5kc-malta"
    CLANG ON)
freestanding_architecture(mipsel
    CONDITION "defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32"
    DEBIAN mipsel
    TRIPLET mipsel-linux-gnu
    PROCESSOR mipsel
    QEMU qemu-mipsel
    ELF_MACHINE EM_MIPS
    READELF "ELF32, little endian, MIPS R3000"
    STACK_ALIGNMENT 8
    STATUS "statx;fstatat64"
    ABI_SECTIONS ".MIPS.abiflags=0x70000003;.reginfo=0x70000000" # PT_MIPS_ABIFLAGS, PT_MIPS_REGINFO
    FIXED_ADDRESS 0x400000
    FIXED_FLAGS "-mno-abicalls;-G0"
    GUEST_MACHINE "qemu-system-mipsel;-M;malta"
    GUEST_PACKAGE qemu-system-mips
    GUEST_CONSOLE ttyS0
    GUEST_KERNEL "bookworm;mipsel;linux-image-4kc-malta"
    CLANG ON)

# The stack grows up. GCC 12 makes no PIE for hppa (PIE_REFUSED above), so the
# program is linked at GNU ld's default address.
freestanding_architecture(hppa
    CONDITION "defined(__hppa__) && !defined(__LP64__)"
    DEBIAN hppa
    PORT ON
    TRIPLET hppa-linux-gnu
    PROCESSOR hppa
    QEMU qemu-hppa
    ELF_MACHINE EM_PARISC
    READELF "ELF32, big endian, HPPA"
    STACK_ALIGNMENT 64
    STATUS "statx;fstatat64"
    FIXED_ADDRESS 0x10000
    PIE_REFUSED POSITION_DEPENDENT)

# SH-4, little-endian, as Debian's port is. GCC 12 for SH makes no PIE (it
# ignores -static-pie), so the image is at GNU ld's default address; its code
# needs no flags beyond -fno-pie for that. clang 14 has no SH target, and the
# machine's Debian mirror no sh4 (a port), so no kernel to boot.
freestanding_architecture(sh4
    CONDITION "defined(__sh__) && defined(__SH4__) && defined(__LITTLE_ENDIAN__)"
    DEBIAN sh4
    PORT ON
    TRIPLET sh4-linux-gnu
    PROCESSOR sh4
    QEMU qemu-sh4
    ELF_MACHINE EM_SH
    READELF "ELF32, little endian, Renesas / SuperH SH"
    STACK_ALIGNMENT 4
    # As the C library asks on every ABI with 32-bit times; its own build for
    # sh4 does not start under qemu to be watched.
    STATUS "statx;fstatat64"
    FIXED_ADDRESS 0x400000
    PIE_REFUSED POSITION_DEPENDENT
    # Debian 12's GCC for SH drops a load and a test from loops at -O1 and
    # above (its sh_treg_combine2 pass, which -fdisable- cannot name): -O2
    # prints "1" for the byte 0x41. Unoptimised code is right.
    COMPILE_FLAGS -O0
    C_LIBRARY_FAULT "Debian 12's C library for sh4 is built by that GCC, and carries the fault")

# m68k: GCC 12 passes the linker neither -static nor -pie for -static-pie,
# and its position-independent code reaches even its own constants through
# GOT entries that only a loader relocates (-mpcrel's does not, but GNU ld
# resolves its references into merged strings wrongly and GCC crashes on its
# thread-local data), so it is linked at GNU ld's default address. Clang 14's
# m68k assembler takes none of GNU as's syntax the entry code is written in.
# Debian 12's archive has no m68k, nor so a kernel for it. Its ABI keeps sp
# 4-byte aligned, which alignof(max_align_t), 2, is below.
freestanding_architecture(m68k
    CONDITION "defined(__m68k__)"
    DEBIAN m68k
    PORT ON
    TRIPLET m68k-linux-gnu
    PROCESSOR m68k
    QEMU qemu-m68k
    ELF_MACHINE EM_68K
    READELF "ELF32, big endian, MC68000"
    STACK_ALIGNMENT 4
    STATUS "statx;fstatat64"
    FIXED_ADDRESS 0x80000000
    PIE_REFUSED POSITION_DEPENDENT)

# Alpha's signal numbers, SIG_BLOCK and open flags are its own, from its
# kernel headers as every row's are. Its code reaches its constants
# gp-relative, with no GOT entry to relocate, so it is a static PIE, which
# needs no loader; _start sets gp up. GCC for it takes -static-pie and
# links a position-dependent image at 0, but GNU ld makes the PIE when asked.
# Constants of up to 8 bytes (the signal set) GCC puts in .sdata, which is
# writable, unless the small-data limit is 0.
freestanding_architecture(alpha
    CONDITION "defined(__alpha__)"
    DEBIAN alpha
    PORT ON
    TRIPLET alpha-linux-gnu
    PROCESSOR alpha
    QEMU qemu-alpha
    ELF_MACHINE EM_ALPHA
    READELF "ELF64, little endian, Alpha"
    STACK_ALIGNMENT 16
    # It has no newfstatat, and its stat64 has 64-bit times.
    STATUS fstatat64
    CODE_FLAGS -G0
    PIE_FLAGS -Wl,-pie)

# 64-bit SPARC, big-endian, a port of Debian's. A static PIE: GCC reaches its
# constants through GOT operations that GNU ld turns into PC-relative ones, so
# nothing is left to relocate. Not CLANG: clang 14 reaches them through GOT
# entries that only a loader relocates. No guest kernel: Debian 12 has none for
# it, a port with no release.
freestanding_architecture(sparc64
    CONDITION "defined(__sparc__) && defined(__arch64__)"
    DEBIAN sparc64
    PORT ON
    TRIPLET sparc64-linux-gnu
    PROCESSOR sparc64
    QEMU qemu-sparc64
    ELF_MACHINE EM_SPARCV9
    READELF "ELF64, big endian, Sparc v9"
    STACK_ALIGNMENT 16
    # Its C library asks fstatat64 alone: its stat64 has 64-bit times.
    STATUS fstatat64)

if(CMAKE_SCRIPT_MODE_FILE)
    separate_arguments(fields UNIX_COMMAND "${FIELDS}")
    foreach(key IN LISTS fields)
        list(FIND freestanding_fields "${key}" known_at)
        if(known_at EQUAL -1)
            list(JOIN freestanding_fields " " known)
            message(FATAL_ERROR "The architecture table has no field ${key}; its fields are: ${known}")
        endif()
    endforeach()
    foreach(name IN LISTS freestanding_names)
        set(line ${name})
        foreach(key IN LISTS fields)
            string(APPEND line "\t${arch_${name}_${key}}")
        endforeach()
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
    endforeach()
endif()
# The toolchain file and the printer above want the table alone.
if(CMAKE_SCRIPT_MODE_FILE OR HEADPROBE_TABLE_ONLY)
    return()
endif()

# Sets target_arch to the architecture the compiler targets, and target_FIELD
# (target_debian, target_elf_machine, ...) to its fields; all empty where it
# targets none of them. The answers are cached, and asked again when the
# compiler or its flags change: a build directory reconfigured with
# --target=i686-linux-gnu builds for i386, and must say so.
include(CheckCXXSourceCompiles)
set(compiler_signature "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_TARGET}|${CMAKE_CXX_FLAGS}|${CMAKE_SYSROOT}")
if(NOT compiler_signature STREQUAL "${HEADPROBE_COMPILER_SIGNATURE}")
    foreach(name IN LISTS freestanding_names)
        unset(HEADPROBE_TARGETS_${name} CACHE)
    endforeach()
    # And what the build asks of the compiler's flags.
    unset(HEADPROBE_HAS_BRANCH_PROTECTION CACHE)
    unset(HEADPROBE_HAS_AUTO_VAR_INIT CACHE)
    set(HEADPROBE_COMPILER_SIGNATURE "${compiler_signature}" CACHE INTERNAL
        "The compiler and flags the cached answers of cmake/architectures.cmake are for")
endif()
set(target_arch "")
foreach(name IN LISTS freestanding_names)
    block(SCOPE_FOR VARIABLES PROPAGATE HEADPROBE_TARGETS_${name})
        set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY) # the preprocessor decides; no link
        set(CMAKE_REQUIRED_QUIET ON)
        check_cxx_source_compiles("#if !(${arch_${name}_CONDITION})\n#error\n#endif\nint x;"
                                  HEADPROBE_TARGETS_${name})
    endblock()
    if(HEADPROBE_TARGETS_${name})
        set(target_arch ${name})
        break()
    endif()
endforeach()
foreach(key IN LISTS freestanding_fields)
    string(TOLOWER ${key} field)
    set(target_${field} "${arch_${target_arch}_${key}}")
endforeach()
