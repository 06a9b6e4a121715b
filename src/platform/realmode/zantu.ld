/* ZANTU.EXE: an MZ .EXE with one data segment (the window: kernel area with
 * the resident kernel, program record, constant data, BSS, stack) and three
 * code segments, each addressed from offset 0. The picture and the figures:
 * src/platform/realmode/README.md.
 *
 * objcopy -O binary -j .header -j .window -j .code0 -j .code1 -j .code2 gives
 * the .EXE byte for byte; the MZ header is written by this script.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(rm_exe_entry)

HEADER_PARAS = 2;
/* The kernel area's numbers come from the build (cmake/kernel_area.cmake), as
 * symbols of the names the C++ code gets as definitions. */
KERNEL_BYTES = (ZANTU_KERNEL_END_PARAGRAPH - ZANTU_KERNEL_PARAGRAPH) * 16;
STACK_BYTES = 0x4000;
KERNEL_FREE = ZANTU_KERNEL_VARIABLES_END;
/* The resident kernel's stack: a pop-up runs the swap on it, with what DOS, the
 * BIOS and the interrupts that come meanwhile put on it (APITEST /K). */
KERNEL_STACK_BYTES = 0xF0;
rm_stack_bottom = __stack_bottom;
rm_stack_top = __stack_top;

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__load_size % 512)
    SHORT((__load_size + 511) / 512)
    SHORT(0)                            /* relocations */
    SHORT(HEADER_PARAS)
    /* Paragraphs past the load image: at least 1 (0 would load it high), at
     * most room for code segments 1 and 2, which start-up reads from the file
     * once /? and /U are dealt with; so those two need only the load image. */
    SHORT(1)
    SHORT(__code_rest_paragraphs + 1)
    SHORT(0)                            /* SS: the window */
    SHORT(__stack_top)
    SHORT(0)
    SHORT(rm_exe_entry)
    SHORT(__code_paragraph_0)
    SHORT(0x1C)
    SHORT(0)
    . = HEADER_PARAS * 16;
  }

  .window 0 : AT(HEADER_PARAS * 16) {
    KEEP(*(.rodata._ZN5zantu12_GLOBAL__N_1L11kernelImageE))
    __kernel_image_end = .;
    . = KERNEL_FREE;
    __kernel_stack_bottom = .;
    /* The stack starts out filled with a pattern, so that a test can see how
     * deep the pop-ups went (APITEST /K). */
    FILL(0x5A5A5A5A);
    . = ZANTU_KERNEL_CODE;
    FILL(0);
    KEEP(*/resident_kernel.o(.text.kernel))
    __kernel_code_end = .;
    . = KERNEL_BYTES;
    KEEP(*(.bss.program_record))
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
    . = ALIGN(16);
    __stack_bottom = .;
    . += STACK_BYTES;
    __stack_top = .;
  }
  __code_paragraph_0 = SIZEOF(.window) / 16;

  .code0 0 : AT(HEADER_PARAS * 16 + SIZEOF(.window)) {
    /* At offset 0 in every segment: the far return of every segment is there. */
    KEEP(*thunks0.o(.text.far_common))
    KEEP(*(.text.exe_entry))
    . = ALIGN(16);
    /* The C++ kernel's resident code, which start-up calls; installHandler
     * knows its handlers by this range. */
    __image_kernel_code = .;
    KEEP(*seg0.o(.text.resident))
    __image_kernel_code_end = .;
    *seg0.o(.text .text.*)
    *thunks0.o(.text.far_thunks)
    . = ALIGN(16);
  }
  .code1 0 : AT(LOADADDR(.code0) + SIZEOF(.code0)) {
    KEEP(*thunks1.o(.text.far_common))
    *seg1.o(.text .text.*)
    *thunks1.o(.text.far_thunks)
    . = ALIGN(16);
  }
  .code2 0 : AT(LOADADDR(.code1) + SIZEOF(.code1)) {
    KEEP(*thunks2.o(.text.far_common))
    *seg2.o(.text .text.*)
    *thunks2.o(.text.far_thunks)
    . = ALIGN(16);
  }
  __code_distance_0 = 0;
  __code_distance_1 = (LOADADDR(.code1) - LOADADDR(.code0)) / 16;
  __code_distance_2 = (LOADADDR(.code2) - LOADADDR(.code0)) / 16;
  /* DOS loads the header's load image: the window and code segment 0. */
  __load_size = LOADADDR(.code1);
  __code_rest_file_offset = LOADADDR(.code1);
  __code_rest_paragraphs = (SIZEOF(.code1) + SIZEOF(.code2)) / 16;
  __file_size = LOADADDR(.code2) + SIZEOF(.code2);
  /* The code segments as platform::programCode gives them: from the data segment
   * (the program record's paragraph in the window) on, and their paragraphs. */
  __code_from_data = __code_paragraph_0 - KERNEL_BYTES / 16;
  __code_paragraphs = (__file_size - LOADADDR(.code0)) / 16;
  /* Symbols of the .COM start-up in the run-time, which this program does not use. */
  __memory_paragraphs = 0;

  .got 0 : { *(.got) *(.got.plt) *(.igot.plt) *(.iplt) }
  .rel 0 : { *(.rel.*) }

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame*) *(.group)
  }
}

ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "position-dependent code only")
ASSERT(__kernel_image_end > 0, "the kernel area's initial content is missing")
ASSERT(ZANTU_KERNEL_CODE - __kernel_stack_bottom >= KERNEL_STACK_BYTES,
       "the resident kernel leaves too little room for its stack")
ASSERT(rm_kernel_code == ZANTU_KERNEL_CODE, "the resident kernel must start at ZANTU_KERNEL_CODE")
ASSERT(__kernel_code_end <= KERNEL_BYTES, "the resident kernel overflows the kernel area")
ASSERT(rm_program_record == KERNEL_BYTES, "the program record must start the data segment")
ASSERT(__stack_top <= 0xFFF0, "the window (kernel area, data and stack) is larger than 64 KB")
ASSERT(SIZEOF(.code0) <= 0x10000, "code segment 0 is larger than 64 KB")
ASSERT(SIZEOF(.code1) <= 0x10000, "code segment 1 is larger than 64 KB")
ASSERT(SIZEOF(.code2) <= 0x10000, "code segment 2 is larger than 64 KB")
ASSERT(rm_far_return_0 == 0 && rm_far_return_1 == 0 && rm_far_return_2 == 0,
       "every code segment must start with its far call code")
