/* SPDX-License-Identifier: MIT */
/* The memory image of the freestanding build: one segment, readable and
   executable, never writable.

   exec maps each loadable segment on its own, and a writable one costs a
   mapping of its own on every run. headprobe keeps all its data on the stack,
   and _start applies no relocations, so nothing here is ever written: the ELF
   headers, the code, the constants and the dynamic section that marks the file
   as a position-independent executable all share one read-only mapping. */

ENTRY(_start)

PHDRS
{
    image   PT_LOAD FILEHDR PHDRS FLAGS(5); /* read, execute */
    dynamic PT_DYNAMIC FLAGS(4);            /* read */
    stack   PT_GNU_STACK FLAGS(6);          /* read, write: never execute */
}

SECTIONS
{
    . = SIZEOF_HEADERS;
    .text : { *(.text .text.*) } :image
    .rodata : { *(.rodata .rodata.*) }
    .note.gnu.build-id : { *(.note.gnu.build-id) }
    .dynamic : { *(.dynamic) } :image :dynamic
    /* Writable data would need a writable mapping: gathered here to be refused. */
    .data : { *(.data .data.* .bss .bss.* COMMON) } :image
    /DISCARD/ : { *(.comment) *(.eh_frame) }
}

ASSERT(SIZEOF(.data) == 0, "headprobe must have no writable data: its image is read-only")
