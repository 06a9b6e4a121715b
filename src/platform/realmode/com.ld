/* A plain .COM program (the test clients): one segment from the PSP, origin
 * 100h, a flat binary (objcopy -O binary -j .com of the linked image); the
 * stack takes the 4 KB above the image. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(rm_entry)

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
  __stack_top = ALIGN(__bss_end, 16) + 0x1000;
  __memory_paragraphs = __stack_top / 16;

  .got 0 : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  .rel 0 : { *(.rel.*) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame*) *(.group)
  }
}
ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only")
ASSERT(__stack_top <= 0xFFF0, "the program does not fit in one 64 KB segment")
