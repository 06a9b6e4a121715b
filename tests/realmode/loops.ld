/* KEYLOOP.COM, DOSLOOP.COM and DISKLOOP.COM: a plain .COM as com.ld makes one (one
 * segment from the PSP, origin 100h, a flat binary of .com), but laid out as
 * machine/loops/loops.h draws it, since the loop keeps its record at a fixed offset
 * of its memory, where the PC model's copies keep it too:
 *
 *   0100h  code and constants, then at least 4 KB of stack up to 2000h
 *   2000h  the record (kDataOffset), written at run time, not part of the file
 *   A100h  the end of the memory the loop needs (kMemoryEnd): the start-up ends the
 *          program with "Not enough memory." when DOS gave it less */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(rm_entry)

__stack_top = 0x2000;
__memory_paragraphs = 0xA100 / 16;

SECTIONS
{
  .com 0x100 : {
    KEEP(*(.text.entry))
    *(.text.transient)
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.*))
    __init_array_end = .;
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }

  .got 0 : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  .rel 0 : { *(.rel.*) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame*) *(.group)
  }
}
ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only")
ASSERT(ALIGN(__bss_end, 16) + 0x1000 <= __stack_top,
       "the loop's code and constants leave less than 4 KB of stack below its record")
