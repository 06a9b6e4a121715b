/* The far-call code of ZANTU.EXE's code segments, as macros: far_calls.sh
 * writes for each segment a file that includes this one and invokes them,
 * one far_thunk for each function of another segment the segment calls.
 * How a far call runs: src/platform/realmode/README.md.
 */
        .code16

/* far_call_common SEGMENT: the code every segment has at its start
 * (.text.far_common), so that the far return lies at offset 0 in each. */
.macro far_call_common segment
        .section .text.far_common, "ax"
        .globl rm_far_return_\segment
/* The callee returns here (EAX and EDX hold its result): back to the caller. */
rm_far_return_\segment:
        movzwl  rm_return_top, %ecx
        pushw   -4(%ecx)
        pushw   -8(%ecx)
        subw    $8, rm_return_top
        lretw
/* On the stack: the target's offset, with its segment's number in the high
 * word, then the caller's return address. Both become the far pointer to the
 * target and, above it, the return address the callee returns through. */
far_call:
        pushl   %ecx
        pushl   %edx
        addw    $8, rm_return_top      /* one instruction: a handler that comes now takes the next slot */
        cmpw    $rm_return_stack_end, rm_return_top
        ja      1f
        movzwl  rm_return_top, %ecx
        movl    12(%esp), %edx
        movl    %edx, -8(%ecx)
        movw    %cs, -4(%ecx)
        movzwl  10(%esp), %edx
        movw    rm_code_segments(,%edx,2), %dx
        movw    %dx, 10(%esp)
        movl    $rm_far_return_\segment, 12(%esp) /* the same offset in every segment */
        popl    %edx
        popl    %ecx
        lretw
1:      movw    $rm_far_overflow_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFF, %ax
        int     $0x21
.endm

/* far_thunk SEGMENT, FUNCTION, HOME: __farSEGMENT_FUNCTION, the caller's way
 * from SEGMENT to FUNCTION of code segment HOME (.text.far_thunks). */
.macro far_thunk segment, function, home
        .section .text.far_thunks, "ax"
        .globl __far\segment\()_\function
__far\segment\()_\function:
        pushl   $\function + (\home << 16)
        jmp     far_call
.endm

/* code_segment_table COUNT: segment 0's table of the code segments' values,
 * rm_code_segments, which start-up turns from the distances zantu.ld gives
 * into segments. */
.macro code_segment_table count
        .section .data.rm_code_segments, "aw"
        .globl rm_code_segments, rm_code_segment_count
        .balign 2
rm_code_segment_count: .word \count
rm_code_segments:
        .set .Lcode_segment, 0
        .altmacro
        .rept \count
        code_distance %.Lcode_segment
        .set .Lcode_segment, .Lcode_segment + 1
        .endr
        .noaltmacro
.endm

.macro code_distance segment
        .word   __code_distance_\segment
.endm

        .section .note.GNU-stack, "", @progbits
