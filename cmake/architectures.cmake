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
#   ELF_MACHINE        its ELF machine, as <elf.h> names it
#   STACK_ALIGNMENT    the stack pointer's alignment at a call, as its ABI wants it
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
#   GUEST_CONSOLE      the kernel's console on that machine's serial line
set(freestanding_fields CONDITION DEBIAN ELF_MACHINE STACK_ALIGNMENT BRANCH_PROTECTION PROPERTY FEATURES
    LANDING_PAD GUARDED GUEST_MACHINE GUEST_CONSOLE)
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
    ELF_MACHINE EM_X86_64
    STACK_ALIGNMENT 16
    BRANCH_PROTECTION -fcf-protection=full
    PROPERTY GNU_PROPERTY_X86_FEATURE_1_AND
    FEATURES "GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK"
    LANDING_PAD "f3 0f 1e fa") # endbr64
freestanding_architecture(aarch64
    CONDITION "defined(__aarch64__) && defined(__AARCH64EL__)"
    DEBIAN arm64
    ELF_MACHINE EM_AARCH64
    STACK_ALIGNMENT 16
    BRANCH_PROTECTION -mbranch-protection=standard
    PROPERTY GNU_PROPERTY_AARCH64_FEATURE_1_AND
    FEATURES "GNU_PROPERTY_AARCH64_FEATURE_1_BTI | GNU_PROPERTY_AARCH64_FEATURE_1_PAC"
    LANDING_PAD "5f 24 03 d5" # bti c
    GUARDED "getauxval(AT_HWCAP2) & HWCAP2_BTI"
    # A processor with BTI and PAC, so that the kernel guards the landing pads.
    GUEST_MACHINE "qemu-system-aarch64;-M;virt;-cpu;max"
    GUEST_CONSOLE ttyAMA0)
freestanding_architecture(riscv64
    CONDITION "defined(__riscv) && __riscv_xlen == 64"
    DEBIAN riscv64
    ELF_MACHINE EM_RISCV
    STACK_ALIGNMENT 16
    # OpenSBI, which qemu ships, as the firmware.
    GUEST_MACHINE "qemu-system-riscv64;-M;virt;-bios;default"
    GUEST_CONSOLE ttyS0)

freestanding_architecture(i386
    CONDITION "defined(__i386__)"
    DEBIAN i386
    ELF_MACHINE EM_386
    STACK_ALIGNMENT 16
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
    ELF_MACHINE EM_ARM
    STACK_ALIGNMENT 8
    GUEST_MACHINE "qemu-system-arm;-M;virt;-cpu;cortex-a15"
    GUEST_CONSOLE ttyAMA0)
freestanding_architecture(armel
    CONDITION "defined(__ARM_EABI__) && defined(__ARMEL__) && !defined(__ARM_PCS_VFP)"
    DEBIAN armel
    ELF_MACHINE EM_ARM
    STACK_ALIGNMENT 8
    GUEST_MACHINE "qemu-system-arm;-M;virt;-cpu;cortex-a15"
    GUEST_CONSOLE ttyAMA0)
# Debian's ppc64el kernel has 64 KiB pages.
freestanding_architecture(ppc64le
    CONDITION "defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && _CALL_ELF == 2"
    DEBIAN ppc64el
    ELF_MACHINE EM_PPC64
    STACK_ALIGNMENT 16
    GUEST_MACHINE "qemu-system-ppc64;-M;pseries;-cpu;power9"
    GUEST_CONSOLE hvc0)
freestanding_architecture(s390x
    CONDITION "defined(__s390x__)"
    DEBIAN s390x
    ELF_MACHINE EM_S390
    STACK_ALIGNMENT 8
    GUEST_MACHINE "qemu-system-s390x;-M;s390-ccw-virtio"
    GUEST_CONSOLE ttysclp0)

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
