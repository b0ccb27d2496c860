/* SPDX-License-Identifier: MIT */
/* The memory image of the freestanding build: one segment, readable and
   executable, never writable.

   exec maps each loadable segment on its own, and a writable one costs a
   mapping of its own on every run. headprobe keeps all its data on the stack,
   and _start applies no relocations, so nothing here is ever written: the ELF
   headers, the notes, the code, the constants and the dynamic section that
   marks the file as a position-independent executable all share one read-only
   mapping.

   The notes come first, right after the headers, so that tools which copy
   sections into segments (objcopy --only-keep-debug) find them where a linker
   would put them. The property note says which branch protection the code was
   built with (IBT and SHSTK, or BTI and PAC), and PT_GNU_PROPERTY is how the
   kernel finds it: on AArch64 it then maps the code with BTI guarding. */

ENTRY(_start)

PHDRS
{
    headers  PT_PHDR PHDRS FLAGS(4);            /* read */
    image    PT_LOAD FILEHDR PHDRS FLAGS(5);    /* read, execute */
    property PT_GNU_PROPERTY FLAGS(4);
    notes    PT_NOTE FLAGS(4);
    dynamic  PT_DYNAMIC FLAGS(4);
    stack    PT_GNU_STACK FLAGS(6);             /* read, write: never execute */
}

SECTIONS
{
    . = SIZEOF_HEADERS;
    .note.gnu.property : { *(.note.gnu.property) } :image :property
    .note.gnu.build-id : { *(.note.gnu.build-id) } :image :notes
    .text : { *(.text .text.*) } :image
    .rodata : { *(.rodata .rodata.*) }
    .dynamic : { *(.dynamic) } :image :dynamic
    /* Writable data would need a writable mapping: gathered here to be refused. */
    .data : { *(.data .data.* .bss .bss.* COMMON) } :image
    /DISCARD/ : { *(.comment) *(.eh_frame) }
}

ASSERT(SIZEOF(.data) == 0, "headprobe must have no writable data: its image is read-only")
/* An empty PT_GNU_PROPERTY is worse than none: loaders refuse the file. */
ASSERT(SIZEOF(.note.gnu.property) > 0,
       "no .note.gnu.property: the code was built without branch protection, and PT_GNU_PROPERTY would be empty")
