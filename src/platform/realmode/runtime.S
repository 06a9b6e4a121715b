/* Real-mode run-time of the DOS programs: the entry at 100h, start-up, the
 * far call that carries a Registers record in and out, the interrupt entry
 * stubs of the programs' own handlers, the block copies and the small
 * library routines gcc expects of freestanding code.
 *
 * The C++ code is built with g++ -m16: 32-bit code with operand and address
 * size prefixes, near calls push a 32-bit return address (calll/retl), stack
 * arguments are 32 bits wide and pointers are 32-bit offsets whose high word
 * must be zero. So every entry from outside sets the whole ESP, and DS = ES =
 * SS, since gcc addresses locals through SS and strings through ES.
 *
 * Variables that are needed before DS is known live in the code and are
 * reached through CS.
 */
        .code16

/* Layout of the Registers record (platform.h). */
        .set REG_AX, 0
        .set REG_BX, 2
        .set REG_CX, 4
        .set REG_DX, 6
        .set REG_SI, 8
        .set REG_DI, 10
        .set REG_BP, 12
        .set REG_DS, 14
        .set REG_ES, 16
        .set REG_FLAGS, 18
        .set REG_SIZE, 20

/* CF PF AF ZF SF OF: the flags a handler returns; the caller keeps the others. */
        .set STATUS_FLAGS, 0x08D5

/* Room left below a handler's frame for the C++ code it runs, when an entry
 * from a foreign stack arrives while that code runs with interrupts enabled. */
        .set NESTED_GUARD, 512

/* Room left below a far call's frame for what the callee pushes on our stack
 * before it switches to its own (DOS saves the caller's registers there). */
        .set CALLEE_ROOM, 64

/* ------------------------------------------------------------------ entry */
        .section .text.entry, "ax"
        .globl rm_entry
rm_entry:
        jmp     rm_start

/* ------------------------------------------------------- machine check
 * The first thing each program's entry calls, before any 32-bit instruction:
 * so it is 8086 code alone. Returns when the processor is an 80386 or later
 * and DOS's major version is at least BP. Otherwise it writes the text at
 * CS:SI (processor) or CS:DI (DOS), ending in "$", and ends the program with
 * exit code 6 or 7 (residency.h); DOS 1, which keeps no exit code, ends it
 * through the INT 20h at PSP:0. ES must hold the PSP.
 *
 * FLAGS bits 12 to 15 tell the processors apart: an 8086, 8088 or 80186 keeps
 * them all set, an 80286 in real mode keeps them all clear, an 80386 lets
 * bits 12 to 14 be set.
 */
        .set EXIT_PROCESSOR, 6
        .set EXIT_DOS_VERSION, 7
        .section .text.transient, "ax"
        .globl rm_check_machine
rm_check_machine:
        pushfw
        pushfw
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      1f
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      1f
        popfw
        movw    $0x3000, %ax
        int     $0x21
        movw    %bp, %dx
        cmpb    %dl, %al
        jb      2f
        ret
1:      popfw
        movw    %si, %dx
        movw    $EXIT_PROCESSOR, %bp
        jmp     3f
2:      movw    %di, %dx
        movw    $EXIT_DOS_VERSION, %bp
3:      pushw   %cs
        popw    %ds
        movb    $0x09, %ah
        int     $0x21
        movw    $0x3000, %ax
        int     $0x21
        cmpb    $2, %al
        jb      4f
        movw    %bp, %ax
        movb    $0x4C, %ah
        int     $0x21
4:      pushw   %es
        xorw    %ax, %ax
        pushw   %ax
        lret

/* ------------------------------------------------------------- start-up */
        .section .text.transient, "ax"
rm_start:
        movw    $2, %bp                 /* DOS 2.0: file handles, 31h and 4Ch */
        movw    $com_processor_text, %si
        movw    $com_dos_text, %di
        callw   rm_check_machine
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        movw    %ax, %cs:rm_ds
        /* The image and the stack must fit in the memory DOS gave us. */
        movw    0x0002, %bx             /* PSP: the segment past our memory */
        subw    %ax, %bx
        cmpw    $__memory_paragraphs, %bx
        jae     1f
        movw    $no_memory, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C04, %ax            /* exit code 4: not enough memory */
        int     $0x21
1:      movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movl    $__stack_top, rm_inner_sp
        movw    $__init_array_start, %si
2:      cmpw    $__init_array_end, %si
        jae     3f
        calll   *(%si)
        addw    $4, %si
        jmp     2b
3:      calll   rm_main
        movb    $0x4C, %ah
        int     $0x21
no_memory:
        .ascii  "Not enough memory.\r\n$"
com_processor_text:
        .ascii  "This program needs an 80386 or later processor.\r\n$"
com_dos_text:
        .ascii  "This program needs DOS 2.0 or later.\r\n$"

/* ------------------------------------------------------- code variables */
        .section .text.rm, "ax"
        .globl rm_ds
rm_ds:          .word 0         /* the program's data segment */
rm_tmp_ss:      .word 0         /* stub entry: the caller's SS, ESP, DS, EAX */
rm_tmp_ds:      .word 0
rm_tmp_esp:     .long 0
rm_tmp_eax:     .long 0
        .ifdef WINDOW
rm_tmp_slot:    .word 0         /* stub entry: the slot it came through */
        .endif

/* ------------------------------------------------------------- far call
 * void rm_call_far(uint32_t target, Registers* regs, uint32_t asInterrupt)
 * Loads every register of *regs, pushes the flags and a far return address
 * as INT does (with IF and TF cleared for the callee when asInterrupt), jumps
 * to target (offset in the low word, segment in the high word), and stores
 * every register and the flags the callee returned back into *regs.
 */
        .globl rm_call_far
rm_call_far:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   rm_inner_sp
        pushw   12(%ebp)                /* regs, for after the call */
        movw    12(%ebp), %bx
        /* The callee gets the record's status flags, in the frame it returns
         * through and live: a handler that chains to the one before gives the
         * interrupted code back its own flags, not the ones it had itself. */
        pushf
        popw    %ax
        andw    $~STATUS_FLAGS, %ax
        movw    REG_FLAGS(%bx), %dx
        andw    $STATUS_FLAGS, %dx
        orw     %dx, %ax
        pushw   %ax                     /* the frame the callee returns through */
        testb   $1, 16(%ebp)            /* as INT does: the callee starts with IF and TF clear */
        jz      0f
        andw    $~0x0300, %ax
0:      pushw   %cs
        pushw   $1f
        /* An entry from a foreign stack while the callee runs puts its frame
         * below the callee's room. */
        leal    -CALLEE_ROOM(%esp), %edx
        movl    %edx, rm_inner_sp
        pushl   8(%ebp)                 /* target: offset, then segment above it */
        pushw   %ax
        popf
        movw    REG_AX(%bx), %ax
        movw    REG_CX(%bx), %cx
        movw    REG_DX(%bx), %dx
        movw    REG_SI(%bx), %si
        movw    REG_DI(%bx), %di
        movw    REG_BP(%bx), %bp
        movw    REG_ES(%bx), %es
        pushw   REG_DS(%bx)
        pushw   REG_BX(%bx)
        popw    %bx
        popw    %ds
        lretw                           /* to the target */
1:      pushf                           /* the callee's results */
        pushw   %ds
        pushw   %bx
        pushw   %bp
        movw    %sp, %bp
        movw    %cs:rm_ds, %bx
        movw    %bx, %ds
        movw    8(%bp), %bx             /* regs */
        movw    %ax, REG_AX(%bx)
        movw    %cx, REG_CX(%bx)
        movw    %dx, REG_DX(%bx)
        movw    %si, REG_SI(%bx)
        movw    %di, REG_DI(%bx)
        movw    %es, REG_ES(%bx)
        popw    REG_BP(%bx)
        popw    REG_BX(%bx)
        popw    REG_DS(%bx)
        popw    REG_FLAGS(%bx)
        addw    $2, %sp
        movw    %ds, %ax
        movw    %ax, %es
        movzwl  %sp, %esp               /* a callee may leave the high word of ESP */
        cld
        popl    rm_inner_sp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

/* One interrupt entry stub. The stack of a handler entry, from ESP up:
 *   0  Registers record handed to the C++ handler (20 bytes)
 *  20  PUSHAL image of the caller's 32-bit registers (32 bytes)
 *  52  the previous rm_inner_sp
 *  56  the caller's ESP - 4, then its SS: the far pointer LSS returns through
 * The stub runs on the program's stack: at rm_inner_sp when it comes from a
 * foreign stack, below the caller when the caller already runs on ours (a
 * nested entry). It sets DS and ES, clears the direction flag, calls the
 * handler, then returns through IRET with the status flags the handler left
 * and the caller's other flags. ES and DS travel back on the caller's stack,
 * in the 4 bytes below its interrupt frame.
 */
        .macro HANDLER_STUB n
        .section .text.handler\n, "ax"
        .globl rm_handler_stub\n
rm_handler_stub\n:
        cli
        .ifdef WINDOW
        popw    %cs:rm_tmp_slot         /* pushed by the slot's entry code */
        .endif
        movl    %eax, %cs:rm_tmp_eax
        movw    %ss, %cs:rm_tmp_ss
        movl    %esp, %cs:rm_tmp_esp
        movw    %ds, %cs:rm_tmp_ds
        movw    %cs:rm_ds, %ax
        movw    %ax, %ds
        movw    %ss, %ax
        cmpw    %cs:rm_ds, %ax
        .ifdef WINDOW
        jne     0f
        /* The window holds more than one stack: only an entry on this pool's own
         * stack is nested. */
        cmpw    $rm_stack_bottom, %sp
        jb      0f
        cmpw    $rm_stack_top, %sp
        jb      1f
0:
        .else
        je      1f
        .endif
        movw    %ds, %ax
        movw    %ax, %ss
        movl    rm_inner_sp, %esp
        jmp     2f
1:      movzwl  %sp, %esp
        subl    $8, %esp                /* keep clear of the 4 bytes the return uses */
2:      pushw   %cs:rm_tmp_ss
        movl    %cs:rm_tmp_esp, %eax
        subw    $4, %ax
        pushl   %eax
        pushl   rm_inner_sp
        movl    %cs:rm_tmp_eax, %eax
        pushal
        subl    $REG_SIZE, %esp
        movw    %bp, REG_BP(%esp)
        /* BP addresses the frame from here on (SS, the high word of ESP is
         * zero): shorter than ESP; the handler keeps it as gcc's code does. */
        movw    %sp, %bp
        movw    %ax, REG_AX(%bp)
        movw    %bx, REG_BX(%bp)
        movw    %cx, REG_CX(%bp)
        movw    %dx, REG_DX(%bp)
        movw    %si, REG_SI(%bp)
        movw    %di, REG_DI(%bp)
        movw    %cs:rm_tmp_ds, %ax
        movw    %ax, REG_DS(%bp)
        movw    %es, REG_ES(%bp)
        movw    60(%bp), %es            /* the caller's frame: flags at ESP - 4 + 8 */
        movw    56(%bp), %bx
        movw    %es:8(%bx), %ax
        movw    %ax, REG_FLAGS(%bp)
        movw    %ds, %ax
        movw    %ax, %es
        cld
        leal    -NESTED_GUARD(%esp), %eax
        movl    %eax, rm_inner_sp
        movl    %esp, %eax              /* the record, for the handler (regparm) */
        .ifdef WINDOW
        movw    %cs:rm_tmp_slot, %bx
        pushw   rm_data_segment         /* the handler's DS is the segment it was placed in */
        pushw   SLOT_SEGMENT(%bx)
        popw    rm_data_segment
        .endif
        pushw   %fs                     /* the C++ code's far accesses load FS: the */
        pushw   %gs                     /* interrupted code keeps its own */
        .ifdef WINDOW
        calll   *(%bx)
        .else
        calll   *rm_handler_fn\n
        .endif
        popw    %gs
        popw    %fs
        .ifdef WINDOW
        popw    rm_data_segment
        .endif
        cli
        movl    52(%bp), %eax
        movl    %eax, rm_inner_sp
        movw    REG_AX(%bp), %ax
        movw    %ax, 48(%bp)
        movw    REG_CX(%bp), %ax
        movw    %ax, 44(%bp)
        movw    REG_DX(%bp), %ax
        movw    %ax, 40(%bp)
        movw    REG_BX(%bp), %ax
        movw    %ax, 36(%bp)
        movw    REG_BP(%bp), %ax
        movw    %ax, 28(%bp)
        movw    REG_SI(%bp), %ax
        movw    %ax, 24(%bp)
        movw    REG_DI(%bp), %ax
        movw    %ax, 20(%bp)
        movw    60(%bp), %es
        movw    56(%bp), %bx
        movw    REG_ES(%bp), %ax
        movw    %ax, %es:0(%bx)
        movw    REG_DS(%bp), %ax
        movw    %ax, %es:2(%bx)
        movw    REG_FLAGS(%bp), %cx
        andw    $STATUS_FLAGS, %cx
        movw    %es:8(%bx), %ax
        andw    $~STATUS_FLAGS, %ax
        orw     %cx, %ax
        movw    %ax, %es:8(%bx)
        addl    $REG_SIZE, %esp
        popal
        lssl    4(%esp), %esp
        popw    %es
        popw    %ds
        iret

        .ifndef WINDOW
        .section .data.handler\n, "aw"
        .globl rm_handler_fn\n
        .balign 4
rm_handler_fn\n: .long 0
        .endif
        .endm

        .ifdef WINDOW
/* ZANTU.EXE: a pool of 16-byte slots (window.cpp) and one stub for all of them.
 * A slot holds the C++ handler, the place segment:offset the program asked for
 * (the stub runs the handler with that segment as its DS) and the entry code
 * that the near jump written at the place reaches: it pushes the slot's
 * address and jumps far to the stub. The pool's own stack runs from
 * rm_stack_bottom to rm_stack_top. Another pool is the same code assembled
 * again with its own slots, stack and variables (--defsym HANDLER_STUBS=N).
 */
        .set SLOT_SEGMENT, 4
        .ifndef HANDLER_STUBS
        .set HANDLER_STUBS, 16
        .endif
        HANDLER_STUB 0
        .section .data.handlers, "aw"
        .globl rm_handler_count, rm_handler_slots
        .balign 2
rm_handler_count:
        .word   HANDLER_STUBS
        .balign 16
rm_handler_slots:
        .rept   HANDLER_STUBS
1:      .long   0                       /* SLOT_HANDLER */
        .word   0, 0                    /* SLOT_SEGMENT, SLOT_OFFSET */
        pushw   $1b                     /* SLOT_CODE */
        ljmpw   $0, $rm_handler_stub0   /* the segment is written when the slot is taken */
        .endr

        .section .data.rm, "aw"
        .globl rm_data_segment
rm_data_segment: .word 0        /* the segment the program takes for DS */
        .else
/* One stub, or two with --defsym HANDLER_STUBS=2. */
        .ifndef HANDLER_STUBS
        .set HANDLER_STUBS, 1
        .endif
        HANDLER_STUB 0
        .if HANDLER_STUBS > 1
        HANDLER_STUB 1
        .endif

/* The stubs there are, for installHandler: stub offset, handler slot. */
        .section .data.handlers, "aw"
        .globl rm_handlers
        .balign 2
rm_handlers:
        .word   HANDLER_STUBS
        .word   rm_handler_stub0, rm_handler_fn0
        .if HANDLER_STUBS > 1
        .word   rm_handler_stub1, rm_handler_fn1
        .endif
        .endif

        .section .data.rm, "aw"
        .globl rm_inner_sp
        .balign 4
rm_inner_sp:    .long 0         /* where an entry from a foreign stack puts its frame */

/* --------------------------------------------------------------- copies
 * void rm_copy(uint16_t dstSeg, uint16_t dstOff, uint16_t srcSeg,
 *              uint16_t srcOff, uint16_t length), arguments 32 bits wide:
 * the first three in EAX, EDX and ECX (regparm 3), the others on the stack.
 */
        .section .text.rm, "ax"
        .globl rm_copy
rm_copy:
        pushl   %esi
        pushl   %edi
        pushw   %ds
        movw    %ax, %es
        movw    %dx, %di
        movw    14(%esp), %si
        movw    %cx, %ds
        movw    %ss:18(%esp), %cx
        rep movsb
        popw    %ds
        movw    %ds, %ax
        movw    %ax, %es
        popl    %edi
        popl    %esi
        retl

/* The library routines gcc may call. Near pointers, DS = ES. */
        .section .text.memcpy, "ax"
        .globl memcpy
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        rep movsb
        popl    %edi
        popl    %esi
        retl

        .section .text.memmove, "ax"
        .globl memmove
memmove:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpw    %si, %di
        jbe     1f
        addw    %cx, %si                /* destination above source: copy downwards */
        addw    %cx, %di
        decw    %si
        decw    %di
        std
        rep movsb
        cld
        jmp     2f
1:      rep movsb
2:      popl    %edi
        popl    %esi
        retl

        .section .text.memset, "ax"
        .globl memset
memset:
        pushl   %edi
        movl    8(%esp), %edi
        movb    12(%esp), %al
        movl    16(%esp), %ecx
        pushl   %edi
        rep stosb
        popl    %eax
        popl    %edi
        retl

        .section .text.memcmp, "ax"
        .globl memcmp
memcmp:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        xorl    %eax, %eax
        jcxz    1f
        repe cmpsb
        je      1f
        movb    -1(%di), %al            /* the first bytes that differ, unsigned */
        movb    -1(%si), %cl
        xorb    %ch, %ch
        subw    %cx, %ax
        cwde
1:      popl    %edi
        popl    %esi
        retl

        .section .note.GNU-stack, "", @progbits
