# SPDX-License-Identifier: MIT
# The architectures the freestanding build knows, and which of them the compiler
# in use targets. The compiler decides, not the build machine: a cross compiler,
# an i386 chroot on a 64-bit kernel and x32 (which defines __x86_64__ with
# 32-bit longs) all show what they really build for.
#
# A row: the name, the condition on the compiler's predefined macros (src/main.cpp
# selects its block of system calls and entry code with the same one), the Debian
# architecture, the ELF machine, and the compiler flag for the architecture's
# branch protection, which the freestanding build always uses ("-" where GCC
# has none for it).
set(freestanding_architectures
    # name  | compiler defines                           | Debian  | ELF machine | branch protection
    "x86_64 | defined(__x86_64__) && defined(__LP64__)   | amd64   | EM_X86_64  | -fcf-protection=full"
    "aarch64| defined(__aarch64__)                       | arm64   | EM_AARCH64 | -mbranch-protection=standard"
    "riscv64| defined(__riscv) && __riscv_xlen == 64     | riscv64 | EM_RISCV   | -")

# Sets target_arch, target_debian_arch, target_elf_machine and
# target_branch_protection from the row the compiler targets, or leaves them empty.
include(CheckCXXSourceCompiles)
block(SCOPE_FOR VARIABLES PROPAGATE target_arch target_debian_arch target_elf_machine
                                    target_branch_protection)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY) # the preprocessor decides; no link
    set(CMAKE_REQUIRED_QUIET ON)
    set(target_arch "")
    set(target_debian_arch "")
    set(target_elf_machine "")
    set(target_branch_protection "")
    foreach(row IN LISTS freestanding_architectures)
        string(REGEX REPLACE " *\\| *" ";" fields "${row}")
        list(GET fields 0 name)
        list(GET fields 1 condition)
        check_cxx_source_compiles("#if !(${condition})\n#error\n#endif\nint x;" HEADPROBE_TARGETS_${name})
        if(HEADPROBE_TARGETS_${name})
            set(target_arch ${name})
            list(GET fields 2 target_debian_arch)
            list(GET fields 3 target_elf_machine)
            list(GET fields 4 target_branch_protection)
            if(target_branch_protection STREQUAL "-")
                set(target_branch_protection "")
            endif()
            break()
        endif()
    endforeach()
endblock()
list(TRANSFORM freestanding_architectures REPLACE " *\\|.*" "" OUTPUT_VARIABLE freestanding_names)
