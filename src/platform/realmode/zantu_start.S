/* ZANTU.EXE's start-up. DOS enters at CS:IP of the .EXE header with DS = ES =
 * the PSP and SS:SP at the top of the window (zantu.ld); the processor and DOS
 * are checked first, in 8086 code (runtime.S). The window is the segment at PSP +
 * 10h that starts with the kernel area and holds the program record, the
 * constant data and the stack. The C++ code runs with DS = ES = SS = that
 * window. Start-up completes the table of the code segments' values, which
 * the far calls between segments read, clears the BSS and calls rm_main.
 */
        .code16

        .section .text.exe_entry, "ax"
        .globl rm_exe_entry
rm_exe_entry:
        /* DOS 3.0: the program's path, from which start-up reads the rest of
         * its code, and function 62h. */
        movw    $3, %bp
        movw    $processor_text, %si
        movw    $dos_text, %di
        callw   rm_check_machine
        cli
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movl    $__stack_top, %esp
        sti
        cld
        movw    %ax, %cs:rm_ds
        movw    %ax, rm_data_segment
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movl    $__stack_top, rm_inner_sp
        movw    $rm_return_stack, rm_return_top
        /* The table holds each code segment's distance from the first one. */
        movw    %cs, %dx
        movw    $rm_code_segments, %si
        movw    rm_code_segment_count, %cx
1:      addw    %dx, (%si)
        addw    $2, %si
        loop    1b
        calll   rm_main
        movb    $0x4C, %ah
        int     $0x21
processor_text:
        .ascii  "ZANTU needs an 80386 or later processor.\r\n$"
dos_text:
        .ascii  "ZANTU needs DOS 3.0 or later.\r\n$"

/* The return stack of the far calls between code segments (far_calls.sh):
 * a slot of 8 bytes for each call in progress, the caller's return offset
 * (32 bits) and its code segment. */
        .set RETURN_SLOTS, 256
        .section .bss.rm_return_stack, "aw", @nobits
        .globl rm_return_stack, rm_return_stack_end
        .balign 4
rm_return_stack:
        .skip   RETURN_SLOTS * 8
rm_return_stack_end:

        .section .data.rm_return_top, "aw"
        .globl rm_return_top
        .balign 2
rm_return_top:  .word 0

        .section .rodata.rm_far_overflow, "a"
        .globl rm_far_overflow_text
rm_far_overflow_text:
        .ascii  "ZANTU: far calls nested too deeply.\r\n$"

        .section .note.GNU-stack, "", @progbits
