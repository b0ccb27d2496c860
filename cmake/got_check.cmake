# SPDX-License-Identifier: MIT
# Run after each freestanding link: cmake -DREADELF=... -DFILE=... -P got_check.cmake
#
# A static PIE is loaded wherever exec puts it, and _start relocates nothing,
# so no word of its GOT may hold an address in the image: the linker script
# refuses the relocations that would make one right, but some ABIs (MIPS) have
# the loader relocate GOT entries with no relocation to say so, and such an
# image links cleanly and faults at its first load. The GOT's header may name
# _DYNAMIC or the TOC base, for a loader; nothing of ours reads them.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${READELF} --file-header --program-headers --symbols --wide
                        --hex-dump=.got --hex-dump=.got.plt ${FILE}
                OUTPUT_VARIABLE elf ERROR_QUIET)
if(NOT elf MATCHES "\n *Type: +DYN ")
    return() # linked at a fixed address: every address in it is right as it stands
endif()
if(elf MATCHES "\n *Class: +ELF64")
    set(digits 16)
else()
    set(digits 8)
endif()
string(REGEX MATCH "\n *Data: +[^\n]*little endian" little "${elf}")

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

set(header_words 0000000000000000)
string(REGEX MATCHALL "\n *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z]+ +[A-Z]+ +[A-Z]+ +[A-Z0-9]+ (_DYNAMIC|\\.TOC\\.)\n"
       named "${elf}")
foreach(symbol IN LISTS named)
    string(REGEX MATCH ": ([0-9a-f]+) " symbol "${symbol}")
    padded(value ${CMAKE_MATCH_1})
    list(APPEND header_words ${value})
endforeach()

# The dump's bytes, in the file's order, then word by word. Each line holds an
# address, then up to 16 bytes in four groups, padded to 35 columns, then the
# same bytes as text.
string(REGEX MATCHALL "\n *0x[0-9a-f]+ [^\n]+" dump "${elf}")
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
    if(word IN_LIST header_words OR word STRLESS low OR NOT word STRLESS high)
        continue()
    endif()
    string(REGEX REPLACE "^0+(.)" "\\1" shown "${word}")
    message(FATAL_ERROR "${FILE}: its GOT holds 0x${shown}, an address in the image, which only a loader "
                        "would relocate, and _start relocates nothing: this ABI's position-independent "
                        "code needs a loader, so link it at a fixed address (the architecture table's "
                        "FIXED_ADDRESS and FIXED_FLAGS)")
endforeach()
