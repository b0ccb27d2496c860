# SPDX-License-Identifier: MIT
# Run after each freestanding link:
#   cmake -DREADELF=... -DFILE=... -DPIE=ON|OFF -P link_check.cmake
#
# What the linker script cannot refuse, read from the image's own structure,
# its headers and dynamic section, so that a stripped image (-s) is judged as
# any other:
# - a static PIE that is not one: asked for, some toolchains quietly link a
#   position-dependent image at 0 instead, which qemu-user runs and a kernel
#   refuses to map (mmap_min_addr);
# - a static PIE whose GOT needs a loader. _start relocates nothing, so no
#   word of its GOT may hold an address in the image: the linker script
#   refuses the relocations that would make one right, but an ABI may have
#   the loader relocate GOT entries with no relocation to say so. MIPS does
#   so for every local entry past the reserved ones, whatever it holds (for
#   an image at 0 a page's entry is 0 as well), so there any such entry is
#   refused. The GOT's header names the dynamic section (on PowerPC64 the TOC
#   base, 0x8000 past the GOT's start), for a loader; nothing of ours reads it.
cmake_policy(VERSION 3.25)
if(NOT READELF OR NOT EXISTS "${READELF}")
    message(FATAL_ERROR "${FILE}: cannot check the link without readelf (READELF is \"${READELF}\"): "
                        "install binutils for the target")
endif()
execute_process(COMMAND ${READELF} --file-header --program-headers --section-headers --dynamic --wide
                        --hex-dump=.got --hex-dump=.got.plt ${FILE}
                OUTPUT_VARIABLE elf ERROR_VARIABLE readelf_error RESULT_VARIABLE readelf_status)
if(NOT readelf_status EQUAL 0 OR NOT elf MATCHES "\n *Type: +([A-Z]+) ")
    message(FATAL_ERROR "${FILE}: cannot check the link: ${READELF} failed (${readelf_status}): "
                        "${readelf_error}")
endif()
set(type ${CMAKE_MATCH_1})
string(REGEX MATCH "\n +DYNAMIC +0x[0-9a-f]+ (0x[0-9a-f]+)" dynamic "${elf}")
set(dynamic ${CMAKE_MATCH_1})
if(NOT PIE)
    return() # linked at a fixed address: every address in it is right as it stands
endif()
if(NOT type STREQUAL "DYN")
    set(made "an image of type ${type}, position-dependent")
elseif(NOT dynamic)
    set(made "an image with no dynamic segment, where the kernel finds a PIE's")
endif()
if(made)
    message(FATAL_ERROR "${FILE}: asked for a static PIE, the linker made ${made}: this toolchain "
                        "makes no PIE for this architecture, so link it at a fixed address (the "
                        "architecture table's FIXED_ADDRESS and FIXED_FLAGS)")
endif()
if(elf MATCHES "\n *Class: +ELF64")
    set(digits 16)
else()
    set(digits 8)
endif()
string(REGEX MATCH "\n *Data: +[^\n]*little endian" little "${elf}")
string(REGEX MATCH "\n *Machine: +([^\n]*)" machine "${elf}")
set(machine "${CMAKE_MATCH_1}")

# Addresses as hexadecimal strings of the same length, compared as strings:
# CMake's arithmetic is signed 64-bit, and a word may have its top bit set.
function(padded out value)
    string(REGEX REPLACE "^0x" "" value "${value}")
    string(TOLOWER "${value}" value)
    string(LENGTH "${value}" length)
    math(EXPR missing "16 - ${length}")
    string(REPEAT 0 ${missing} zeros)
    set(${out} "${zeros}${value}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "\n +LOAD +0x[0-9a-f]+ 0x[0-9a-f]+ 0x[0-9a-f]+ 0x[0-9a-f]+ 0x[0-9a-f]+" loads "${elf}")
set(low "")
set(high "")
foreach(load IN LISTS loads)
    string(REGEX MATCHALL "0x[0-9a-f]+" fields "${load}")
    list(GET fields 1 vaddr)
    list(GET fields 4 memsz)
    math(EXPR end "${vaddr} + ${memsz}" OUTPUT_FORMAT HEXADECIMAL)
    padded(vaddr ${vaddr})
    padded(end ${end})
    if(NOT low OR vaddr STRLESS low)
        set(low ${vaddr})
    endif()
    if(NOT high OR end STRGREATER high)
        set(high ${end})
    endif()
endforeach()

padded(header_words ${dynamic})
if(machine STREQUAL "PowerPC64" AND elf MATCHES "\n *\\[ *[0-9]+\\] \\.got +[A-Z]+ +([0-9a-f]+) ")
    math(EXPR toc "0x${CMAKE_MATCH_1} + 0x8000" OUTPUT_FORMAT HEXADECIMAL)
    padded(toc ${toc})
    list(APPEND header_words ${toc})
endif()

# The words of a section's dump, in order. Each line holds an address, then
# up to 16 bytes in four groups, padded to 35 columns, then the same bytes as
# text.
function(got_words out section)
    set(words "")
    string(REGEX MATCH "Hex dump of section '${section}':[^\n]*(\n *0x[0-9a-f]+ [^\n]+)+" dump "${elf}")
    string(REGEX MATCHALL "\n *0x[0-9a-f]+ [^\n]+" dump "${dump}")
    set(bytes "")
    foreach(line IN LISTS dump)
        string(REGEX REPLACE "^\n *0x[0-9a-f]+ " "" line "${line}")
        string(SUBSTRING "${line}" 0 35 line)
        string(REPLACE " " "" line "${line}")
        string(APPEND bytes "${line}")
    endforeach()
    string(LENGTH "${bytes}" length)
    foreach(at RANGE 0 ${length} ${digits})
        string(SUBSTRING "${bytes}" ${at} ${digits} word)
        string(LENGTH "${word}" word_length)
        if(NOT word_length EQUAL digits)
            break()
        endif()
        if(little)
            string(REGEX MATCHALL ".." pairs "${word}")
            list(REVERSE pairs)
            string(JOIN "" word ${pairs})
        endif()
        padded(word ${word})
        list(APPEND words ${word})
    endforeach()
    set(${out} ${words} PARENT_SCOPE)
endfunction()
got_words(got .got)
got_words(got_plt .got.plt)

# MIPS: the first word is the loader's, and the second too where its top bit
# is set (GNU's module pointer); DT_MIPS_LOCAL_GOTNO counts them with the
# local entries.
if(elf MATCHES "\\(MIPS_LOCAL_GOTNO\\) +([0-9]+)")
    set(local_entries ${CMAKE_MATCH_1})
    set(reserved 1)
    list(LENGTH got got_length)
    if(got_length GREATER 1)
        list(GET got 1 second)
        if(second MATCHES "^[89a-f]")
            set(reserved 2)
        endif()
    endif()
    if(local_entries GREATER reserved)
        message(FATAL_ERROR "${FILE}: its GOT holds local entries past its ${reserved} reserved "
                            "words (DT_MIPS_LOCAL_GOTNO is ${local_entries}), which only a loader "
                            "would relocate whatever they hold, and _start "
                            "relocates nothing: this ABI's position-independent code needs a loader, "
                            "so link it at a fixed address (the architecture table's FIXED_ADDRESS and "
                            "FIXED_FLAGS)")
    endif()
endif()

# A word of 0 names nothing in the image (the ELF header is there): the
# loader's reserved words, an undefined weak symbol.
foreach(word IN LISTS got got_plt)
    if(word STREQUAL "0000000000000000" OR word IN_LIST header_words OR word STRLESS low
       OR NOT word STRLESS high)
        continue()
    endif()
    string(REGEX REPLACE "^0+(.)" "\\1" shown "${word}")
    message(FATAL_ERROR "${FILE}: its GOT holds 0x${shown}, an address in the image, which only a loader "
                        "would relocate, and _start relocates nothing: this ABI's position-independent "
                        "code needs a loader, so link it at a fixed address (the architecture table's "
                        "FIXED_ADDRESS and FIXED_FLAGS)")
endforeach()
