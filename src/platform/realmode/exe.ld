/* The shape of a two-segment MZ .EXE (for ZANTU.EXE, not built yet; the probe
 * tests/realmode/exe_probe.S is linked with it and run in DOSBox): a code
 * segment and a data segment (data, BSS and stack, with SS = DS), each of them
 * addressed from offset 0, in the small model of g++ -m16.
 *
 * The link writes the whole file itself, header included, so objcopy -O binary
 * -j .header -j .code -j .data gives the .EXE byte for byte:
 *
 *   file 0000h  .header: the 28-byte MZ header, the relocation table of one
 *               entry, padded to a whole paragraph (HEADER_PARAS)
 *   then        .code: VMA 0, the code segment; the start-up code sits at 0
 *   then        .data: VMA 0, placed at the next paragraph after .code
 *
 * Header fields, all computed by the link from the layout:
 *   e_magic     "MZ"
 *   e_cblp      bytes in the last 512-byte page: __file_size % 512
 *   e_cp        pages: (__file_size + 511) / 512
 *   e_crlc      1 relocation
 *   e_cparhdr   HEADER_PARAS
 *   e_minalloc  paragraphs of BSS and stack past the end of the file
 *   e_maxalloc  the same (the program asks DOS for more memory itself)
 *   e_ss        the data segment's paragraph relative to the load segment
 *   e_sp        the stack top in the data segment
 *   e_ip, e_cs  the entry: 0, segment 0 (the code is first)
 *   e_lfarlc    1Ch, the relocation table right after the header
 *
 * The one segment relocation: the start-up code begins with
 *     rm_exe_entry:  movw $__data_paragraph, %ax   (B8 lo hi)
 * whose immediate word, at code offset rm_exe_entry + 1, holds the data
 * segment's paragraph relative to the load segment; the relocation entry
 * (offset rm_exe_entry + 1, segment 0) makes DOS add the load segment to it,
 * and start-up moves AX into DS, ES and SS. That is the only place the program
 * names a segment of its own: everything else is near, and the data segment
 * is known from DS at run time (rm_ds, as in the .COM start-up).
 *
 * Against the .COM: the code reads variables of its own through CS (rm_ds and
 * the stub's saved registers in .text.rm), so they work whichever of CS and DS
 * the entry stubs find; installHandler's handlers run with DS = the data
 * segment while their vectors name CS:stub.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(rm_exe_entry)

HEADER_PARAS = 2;
STACK_BYTES = 0x2000;

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(1)
    SHORT(HEADER_PARAS)
    SHORT(__extra_paragraphs)
    SHORT(__extra_paragraphs)
    SHORT(__data_paragraph)
    SHORT(__stack_top)
    SHORT(0)
    SHORT(rm_exe_entry)
    SHORT(0)
    SHORT(0x1C)
    SHORT(0)
    SHORT(rm_exe_entry + 1)
    SHORT(0)
    . = HEADER_PARAS * 16;
  }

  .code 0 : AT(HEADER_PARAS * 16) {
    KEEP(*(.text.exe_entry))
    *(.text.transient)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __data_paragraph = SIZEOF(.code) / 16;

  .data 0 : AT(HEADER_PARAS * 16 + SIZEOF(.code)) {
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(.init_array .init_array.*))
    __init_array_end = .;
    __data_end = .;
  }
  __file_size = HEADER_PARAS * 16 + SIZEOF(.code) + SIZEOF(.data);

  .bss __data_end (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __stack_top = ALIGN(__bss_end, 16) + STACK_BYTES;
  __extra_paragraphs = (__stack_top - __data_end + 15) / 16;
  __memory_paragraphs = __data_paragraph + __stack_top / 16;

  .got 0 : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  .rel 0 : { *(.rel.*) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame*) *(.group)
  }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only")
ASSERT(SIZEOF(.code) <= 0x10000, "the code segment is larger than 64 KB")
ASSERT(__stack_top <= 0xFFF0, "data, BSS and stack are larger than 64 KB")
