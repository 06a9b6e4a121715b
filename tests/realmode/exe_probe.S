/* PROBE.EXE: the smallest program of the two-segment .EXE layout (exe.ld). Its
 * one segment relocation gives it its data segment; it prints a text from
 * there and the data segment's distance from its code segment in paragraphs.
 */
        .code16
        .section .text.exe_entry, "ax"
        .globl rm_exe_entry
rm_exe_entry:
        movw    $__data_paragraph, %ax  /* relocated by DOS: the data segment */
        movw    %ax, %ds
        movw    %cs, %bx
        subw    %bx, %ax                /* paragraphs from CS to DS */
        addb    $'0', %al
        movb    %al, distance
        movw    $text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

        .section .data.probe, "aw"
text:   .ascii  "data segment at CS+"
distance:
        .ascii  "?$"

        .section .note.GNU-stack, "", @progbits
