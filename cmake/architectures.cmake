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
#   RUNS_ON            the rows whose machines run its programs natively, with no
#                      emulator (a 64-bit x86 kernel runs i386 programs)
#   STATUS             the calls the GNU C library asks an open file's status with:
#                      newfstatat, or statx and where the kernel has none
#                      (ENOSYS) the one after it, newfstatat or fstatat64
# and, for an ABI that adds sections of its own to every program:
#   ABI_SECTIONS       each, as NAME or NAME=TYPE where a segment of that type
#                      (a number) points at it, for the kernel or a loader
# and, for an ABI whose position-independent code reaches its constants through
# GOT entries that only a loader relocates, with no relocation saying so (a
# static PIE would need _start to relocate its own GOT; MIPS), an image linked
# at a fixed address instead, whose text exec cannot randomise:
#   FIXED_ADDRESS      the address, the usual one for the ABI's executables
#   FIXED_FLAGS        the compiler flags for position-dependent code that
#                      reaches nothing through a GOT or a global pointer
#   GOT_RELOCATIONS    ON where those GOT entries carry relocations (32-bit
#                      PowerPC), so that the linker script refuses a static PIE
#                      for them, where with none (MIPS) the link check does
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
# compiling for riscv64, and armel's suite needs libatomic, which it does not link).
#
# `cmake -DFIELDS="DEBIAN TRIPLET" -P cmake/architectures.cmake` prints a line
# for each, its name and those fields, separated by tabs; CI reads it so.
set(freestanding_fields CONDITION DEBIAN TRIPLET PROCESSOR QEMU ELF_MACHINE READELF STACK_ALIGNMENT
    RUNS_ON STATUS ABI_SECTIONS FIXED_ADDRESS FIXED_FLAGS GOT_RELOCATIONS BRANCH_PROTECTION PROPERTY FEATURES
    LANDING_PAD GUARDED GUEST_MACHINE GUEST_PACKAGE GUEST_CONSOLE GUEST_KERNEL CLANG)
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
    TRIPLET powerpc-linux-gnu
    PROCESSOR powerpc
    QEMU qemu-ppc
    ELF_MACHINE EM_PPC
    READELF "ELF32, big endian, PowerPC"
    STACK_ALIGNMENT 16
    STATUS "statx;fstatat64"
    FIXED_ADDRESS 0x10000000
    GOT_RELOCATIONS ON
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
