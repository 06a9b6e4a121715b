/* TOLVAK.COM: one segment from the PSP, origin 100h, a flat binary. The link
 * writes an ELF image with this layout (so that unused sections can be dropped
 * and the layout checked); objcopy -O binary -j .resident -j .transient turns
 * it into the .COM file, byte for byte from 100h on.
 *
 *   0100h  entry: a jump to the start-up code
 *   0110h  the INT 16h entry stub, then the code and data that stay resident
 *   0C00h  signature block, 0C20h the program's record (both written at run time)
 *   0E00h  the stack, up to 13E0h = 13Eh paragraphs, which stay resident
 *   13E0h  start-up code: run once, given back to DOS when the program goes
 *          resident with 13Eh paragraphs
 *
 * The start-up part holds the functions that only installation and removal
 * run; everything else stays resident. check_resident.sh verifies after the
 * link that no resident code jumps into the start-up part.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(rm_entry)

__stack_top = 0x13E0;
__resident_limit = 0x0C00;

SECTIONS
{
  .transient 0x13E0 : {
    __transient_start = .;
    *(.text.transient)
    *(.text._ZN9companion5startEv)
    *(.text._ZN9companion12_GLOBAL__N_15printE*)
    *(.text._ZN9companion12_GLOBAL__N_111commandLineE*)
    *(.text._ZN9companion12_GLOBAL__N_119removeInstalledCopyE*)
    *(.text._ZN9companion12_GLOBAL__N_110goResidentE*)
    *(.text._ZN9companion12_GLOBAL__N_13runE*)
    *(.text._ZN6common4Text*)
    *(.text._ZNK6common4Text*)
    *residency.o(.text .text.*)
    *companion.o(.rodata .rodata.*)
    *tolvak_main.o(.text .text.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.*))
    __init_array_end = .;
    __transient_end = .;
  }
  __memory_paragraphs = (__transient_end + 15) / 16;

  .resident 0x100 : {
    KEEP(*(.text.entry))
    . = 0x10;
    KEEP(*(.text.handler0))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
    __resident_end = .;
  }

  /* Linker-made tables of position-independent code: none may be needed. */
  .got 0 : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  .rel 0 : { *(.rel.*) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame*) *(.group)
  }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only")

ASSERT(rm_handler_stub0 == 0x110, "the INT 16h entry stub must lie at 0110h")
ASSERT(__resident_end <= __resident_limit, "resident code overlaps the signature block at 0C00h")
