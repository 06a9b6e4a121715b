/* ZANTU.EXE's resident kernel: what stays in memory, inside the kernel area,
 * while the rest of the program is swapped out. It does on a real PC what the
 * C++ kernel (src/resident/resident_kernel.cpp) does on the model, on the same
 * kernel variables (kernel_offsets.inc is generated from kernel_layout.h and
 * KernelVariables): the interrupt hooks, the pop-up path with the exchange of
 * the vector table and the image with the swap store (ZANTU.SWP through DOS,
 * or EMS pages), the session's start on the program's own stack, and the stop
 * after a failed transfer. The start-up code (kernel_install.cpp) hooks the
 * interrupts to the places in the kernel variables; installHandler writes a
 * near jump there to the entry that rm_kernel_entries names for the place.
 *
 * The code runs with CS = the kernel segment (PSP + 10h), where it is linked
 * (zantu.ld: from ZANTU_KERNEL_CODE to the end of the kernel area, around the
 * signature block). The hooks run on the interrupted program's stack and use a
 * few bytes of it; the pop-up path switches to the kernel's stack below the
 * code, which the program file fills with a pattern (APITEST /K). Routines
 * return failure in CF. 386 instructions are used: the program needs an 80386.
 */
        .code16
        .include "kernel_offsets.inc"

/* CF PF AF ZF SF OF: the flags a hook hands back; the caller keeps the others. */
        .set STATUS_FLAGS, 0x08D5
        .set REQUEST_TICKS, 18          /* about one second of timer ticks */
        .set SHIFT_STATE_MASK, 0x0F     /* Right Shift, Left Shift, Ctrl, Alt */
        .set BUSY_MARK, 0xFF
        .set OWN_DTA, 0x80
        .set FAILURE_ATTRIBUTE, 0x4F
        .set EMS_PAGE_SHIFT, 14
        .if (1 << EMS_PAGE_SHIFT) - EMS_PAGE_BYTES
        .error "EMS_PAGE_SHIFT does not match EMS_PAGE_BYTES"
        .endif
        .set KERNEL_STACK_TOP, ZANTU_KERNEL_CODE

/* The entries of the hooks by the places the start-up code installs them at
 * (window.cpp), ending with place 0. Read at start-up only. */
        .section .rodata.kernel_entries, "a"
        .globl rm_kernel_entries
        .balign 2
rm_kernel_entries:
        .word   PLACE_TIMER, on_timer
        .word   PLACE_VIDEO, on_video
        .word   PLACE_DISK, on_disk
        .word   PLACE_SERIAL, on_serial
        .word   PLACE_KEYBOARD_BIOS, on_keyboard_service
        .word   PLACE_PRINTER, on_printer
        .word   PLACE_DOS, on_dos
        .word   PLACE_ABSOLUTE_READ, on_absolute_read
        .word   PLACE_ABSOLUTE_WRITE, on_absolute_write
        .word   PLACE_IDLE, on_idle
        .word   PLACE_KEYBOARD, on_keyboard
        .word   PLACE_REQUEST, on_request
        .word   0, 0

        .section .text.kernel, "ax"
        .globl rm_kernel_code
rm_kernel_code:

/* ------------------------------------------------ BIOS busy tracking
 * 10h, 13h, 14h, 17h and INT 16h's other functions: biosBusy + 1 around the
 * call to the previous handler, which gets the caller's status flags in the
 * frame it returns through. */
/* Calls the previous handler of a hook as INT would, with biosBusy + 1 from
 * here on; the caller takes 1 off again. */
        .macro  call_busy saved
        pushfw
        incb    %cs:K_BIOS_BUSY
        lcallw  *%cs:\saved
        .endm
        .macro  busy_hook name, saved
\name:
        call_busy \saved
        jmp     busy_done
        .endm
        busy_hook on_video, SAVED_VIDEO
        busy_hook on_disk, SAVED_DISK
        busy_hook on_serial, SAVED_SERIAL
        busy_hook on_printer, SAVED_PRINTER

/* INT 16h: a wait for a key (00h, 10h) becomes a loop of checks (01h, 11h),
 * with windows between them in which no BIOS call is in progress. */
on_keyboard_service:
        testb   $0xEE, %ah
        jnz     keyboard_busy           /* neither a wait nor a check */
        testb   $0x01, %ah
        jnz     keyboard_check
1:      pushw   %ax
        incb    %ah
        pushfw                          /* the check is called as an interrupt */
        pushw   %cs
        call    keyboard_check
        popw    %ax
        sti
        jz      1b                      /* no key yet */
keyboard_busy:
        call_busy SAVED_KEYBOARD_BIOS
busy_done:                              /* the previous handler's flags are live */
        pushfw
        decb    %cs:K_BIOS_BUSY
        popfw
/* Returns from the interrupt with the live status flags and the caller's
 * other flags (IF, DF, TF). */
return_status:
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        pushfw
        popw    %ax
        andw    $STATUS_FLAGS, %ax
        andw    $~STATUS_FLAGS, 6(%bp)
        orw     %ax, 6(%bp)
        popw    %ax
        popw    %bp
        iret

/* INT 16h 01h, 11h. A check that took a tick inside the BIOS and found no key
 * waits, while a pop-up is asked for, for the next tick with interrupts on and
 * the BIOS not busy: a BIOS that enables interrupts as it checks would
 * otherwise take every tick of a program's polling inside the check. The wait
 * is HLT, which lasts until an interrupt on any processor, where a count of
 * instructions would run out within a tick on a fast one; a tick came just
 * now, so the timer runs. The BIOS gets DS = its data segment; the check takes
 * no other input than AH. */
keyboard_check:
        pushw   %ds
        pushw   %bx
        movw    $BIOS_SEGMENT, %bx
        movw    %bx, %ds
        movw    BIOS_TICK_COUNT, %bx
        call_busy SAVED_KEYBOARD_BIOS
        pushfw
        decb    %cs:K_BIOS_BUSY
        popfw
        jnz     2f                      /* a key is there */
        cmpw    BIOS_TICK_COUNT, %bx
        je      2f                      /* no tick came inside */
        movw    BIOS_TICK_COUNT, %bx
1:      sti
        hlt
        cmpw    $0, %cs:K_POPUP_REQUEST
        je      2f                      /* ZF: no key */
        cmpw    BIOS_TICK_COUNT, %bx
        je      1b                      /* an interrupt other than the tick */
        cmpw    %bx, %bx
2:      popw    %bx
        popw    %ds
        jmp     return_status

/* INT 25h and 26h: as above, but these calls return with RETF and leave the
 * flags word of the INT on the stack, which their caller takes off. */
on_absolute_read:
        call_busy SAVED_ABSOLUTE_READ
        jmp     1f
on_absolute_write:
        call_busy SAVED_ABSOLUTE_WRITE
1:      pushfw
        decb    %cs:K_BIOS_BUSY
        popfw
        leaw    2(%esp), %sp            /* the word our call left; the flags stay */
        lretw

/* ------------------------------------------------------ DOS tracking
 * Function 00h goes on as 4Ch; the character functions 01h-0Ch run with
 * dosCharIo set; every other call clears it. */
on_dos:
        cmpb    $0x0C, %ah
        ja      2f
        cmpb    $0x00, %ah
        je      1f
        movb    $BUSY_MARK, %cs:K_DOS_CHAR_IO
        pushfw
        lcallw  *%cs:SAVED_DOS
        movb    $0, %cs:K_DOS_CHAR_IO
        jmp     return_status
1:      movb    $0x4C, %ah
2:      movb    $0, %cs:K_DOS_CHAR_IO
        ljmpw   *%cs:SAVED_DOS

/* ZF clear when the DOS byte at offset BX is set; offset 0: not known, clear. */
dos_flag_set:
        testw   %bx, %bx
        jz      1f
        pushw   %ds
        movw    %cs:K_DOS_SEGMENT, %ds
        cmpb    $0, (%bx)
        popw    %ds
1:      ret

/* ---------------------------------------------------- pop-up decisions */
on_timer:
        cmpw    $0, %cs:K_POPUP_REQUEST
        je      4f
        cmpb    $0, %cs:K_POPUP_ACTIVE
        je      1f
        movw    $0, %cs:K_POPUP_REQUEST /* a request inside a session is cancelled */
        jmp     4f
1:      cmpb    $0, %cs:K_BIOS_BUSY     /* the request keeps its count */
        jne     4f
        cmpb    $0, %cs:K_RESIDENT
        je      4f
        pushw   %bx
        movw    %cs:K_CRITICAL_ERROR_FLAG, %bx
        call    dos_flag_set
        jnz     2f
        movw    %cs:K_IN_DOS_FLAG, %bx
        call    dos_flag_set
        jz      3f
        cmpb    $BUSY_MARK, %cs:K_DOS_CHAR_IO
        je      3f
2:      popw    %bx
        decw    %cs:K_POPUP_REQUEST
        jmp     4f
3:      popw    %bx
        pushfw                          /* the tick is counted and the PIC acknowledged first */
        lcallw  *%cs:SAVED_TIMER
        cli
        call    popup_path
        iret
4:      ljmpw   *%cs:SAVED_TIMER

on_idle:
        cmpw    $0, %cs:K_POPUP_REQUEST
        je      1f
        cmpb    $0, %cs:K_POPUP_ACTIVE
        jne     1f
        cmpb    $0, %cs:K_RESIDENT
        je      1f
        pushw   %bx
        movw    %cs:K_CRITICAL_ERROR_FLAG, %bx
        call    dos_flag_set
        popw    %bx
        jnz     1f
        pushfw
        lcallw  *%cs:SAVED_IDLE
        call    popup_path
        iret
1:      ljmpw   *%cs:SAVED_IDLE

/* The hot key: Ctrl alone with Space is taken here, acknowledged to the
 * keyboard and the interrupt ended, so the BIOS never sees it. */
on_keyboard:
        pushw   %ax
        inb     $0x60, %al
        cmpb    %cs:K_HOT_SCAN_CODE, %al
        jne     1f
        movb    $0x02, %ah
        int     $0x16
        andb    $SHIFT_STATE_MASK, %al
        cmpb    %cs:K_HOT_SHIFT_STATE, %al
        jne     1f
        inb     $0x61, %al
        movb    %al, %ah
        orb     $0x80, %al
        outb    %al, $0x61
        movb    %ah, %al
        outb    %al, $0x61
        movb    $0x20, %al
        outb    %al, $0x20
        movw    $REQUEST_TICKS, %cs:K_POPUP_REQUEST
        popw    %ax
        iret
1:      popw    %ax
        ljmpw   *%cs:SAVED_KEYBOARD

/* INT AAh: AX = requestKey asks for a pop-up within CX ticks (DX = FFFFh when
 * taken, 0 when one is pending); any other AX goes to the previous handler. */
on_request:
        cmpw    %cs:K_REQUEST_KEY, %ax
        jne     2f
        xorw    %dx, %dx
        cmpw    $0, %cs:K_POPUP_REQUEST
        jne     1f
        movw    %cx, %cs:K_POPUP_REQUEST
        decw    %dx
1:      iret
2:      cmpw    $0, %cs:SAVED_REQUEST + 2
        je      1b
        ljmpw   *%cs:SAVED_REQUEST

/* ---------------------------------------------------------- pop-up path
 * Near call from the timer or idle hook. Takes the request, marks the pop-up
 * active, and runs on the kernel's stack with every register of the
 * interrupted code saved there: swap in, the session, swap out. */
popup_path:
        cli
        movw    $0, %cs:K_POPUP_REQUEST
        movb    $BUSY_MARK, %cs:K_POPUP_ACTIVE
        movw    %ss, %cs:interrupted_stack + 2
        movw    %sp, %cs:interrupted_stack
        pushw   %cs
        popw    %ss
        movw    $KERNEL_STACK_TOP, %sp
        sti
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushw   %cs
        popw    %ds
        cld
        cmpb    $0, K_SWAP_MODE
        je      1f
        call    swap_in
        jc      stop_after_failed_transfer
1:      call    run_session
        cmpb    $0, K_SWAP_MODE
        je      2f
        call    swap_out
        jc      stop_after_failed_transfer
2:      popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cli
        lssw    %cs:interrupted_stack, %sp
        movb    $0, %cs:K_POPUP_ACTIVE
        ret

/* The session starts at popupEntry, entered as an interrupt, with the
 * program's own PSP and DTA current; returnToKernel puts back the interrupted
 * program's, kept here, and the entry returns. */
run_session:
        movb    $0x2F, %ah
        int     $0x21
        movw    %bx, K_SESSION_DTA
        movw    %es, K_SESSION_DTA + 2
        movb    $0x51, %ah
        call    psp_call
        movw    %bx, K_SESSION_PSP
        movw    K_OWN_PSP, %bx
        movb    $0x50, %ah
        call    psp_call
        movb    $0x1A, %ah
        movw    $OWN_DTA, %dx
        pushw   %ds
        movw    K_OWN_PSP, %ds
        int     $0x21
        popw    %ds
        pushfw
        lcallw  *K_POPUP_ENTRY
        pushw   %cs
        popw    %ds
        cld
        ret

/* DOS function 50h (set the PSP to BX) or 51h (the PSP in BX), in AH. DOS 2.x
 * keeps the current PSP on a stack that its PSP calls share with the console
 * functions; raising the critical-error byte makes it use the other one. */
psp_call:
        pushw   %es
        pushw   %di
        movw    K_CRITICAL_ERROR_FLAG, %di
        movw    K_DOS_SEGMENT, %es
        cmpb    $0, K_OLD_DOS
        je      1f
        testw   %di, %di
        jz      1f
        incb    %es:(%di)
        int     $0x21
        decb    %es:(%di)
        jmp     2f
1:      int     $0x21
2:      popw    %di
        popw    %es
        ret

/* The interrupted program's vectors go to the store at 100h, its memory
 * changes places with the image. */
swap_in:
        call    exchange_vector_table
        cmpb    $SWAP_MODE_DISK, K_SWAP_MODE
        jne     1f
        movb    $0x51, %ah              /* the swap file was opened with the own PSP current */
        call    psp_call
        movw    %bx, K_SAVED_PSP
        movw    K_OWN_PSP, %bx
        movb    $0x50, %ah
        call    psp_call
        jmp     2f
1:      movb    $0x47, %ah              /* saves the interrupted program's page mapping */
        call    ems_call
        jc      3f
2:      movb    $1, %al
        call    transfer_vector_table
        jc      3f
        movb    $1, %al
        jmp     exchange_image
3:      ret

swap_out:
        movb    $0, %al
        call    exchange_image
        jc      1f
        movb    $0, %al
        call    transfer_vector_table
        jc      1f
        call    exchange_vector_table
        cmpb    $SWAP_MODE_DISK, K_SWAP_MODE
        jne     2f
        movw    K_SAVED_PSP, %bx
        movb    $0x50, %ah
        call    psp_call
        clc
1:      ret
2:      movb    $0x48, %ah
        jmp     ems_call

/* The live vector table and the copy in the work buffer change places, one
 * vector at a time with interrupts disabled. */
exchange_vector_table:
        pushw   %es
        xorw    %di, %di
        movw    %di, %es
        movw    $WORK_BUFFER, %si
        movw    $VECTOR_TABLE_BYTES / 4, %cx
1:      cli
        movl    %es:(%di), %eax
        xchgl   %eax, (%si)
        movl    %eax, %es:(%di)
        sti
        addw    $4, %si
        addw    $4, %di
        loop    1b
        popw    %es
        ret

/* The vectors' place in the store and the work buffer: AL = 1 writes them
 * there, 0 reads them back. */
transfer_vector_table:
        pushw   %ax
        movl    $SWAP_VECTORS_AT, %eax
        call    store_seek
        popw    %ax
        jc      1f
        movw    %ds, %dx
        movw    $WORK_BUFFER, %di
        movw    $VECTOR_TABLE_BYTES, %cx
        jmp     store_transfer
1:      ret

/* Each piece of the image's memory changes places with the matching piece of
 * the store, through the work buffer, so the same routine swaps in (AL = 1)
 * and out (AL = 0). The code is the exception: no session changes it, so its
 * pieces come in from the copy of the code after the image (from T on) and
 * are never written back; the bytes they cover take their place in the image
 * and come back from there. SI walks the block table, DI is the piece's
 * segment, BP the block's paragraphs left. */
exchange_image:
        movb    %al, swapping_in
        movl    $SWAP_IMAGE_AT, %eax
        movl    %eax, position
        call    store_seek
        jc      9f
        movw    $K_BLOCK_TABLE, %si
1:      cmpw    $K_BLOCK_TABLE + 4 * BLOCK_SLOTS, %si
        jae     8f
        movw    (%si), %di
        cmpw    $END_OF_BLOCKS, %di
        je      8f
        movw    2(%si), %bp
2:      testw   %bp, %bp
        jz      7f
        movw    CHUNK_PARAGRAPHS, %ax   /* the largest piece */
        cmpw    %ax, %bp
        jae     3f
        movw    %bp, %ax
3:      subw    %ax, %bp
        shlw    $4, %ax
        movw    %ax, piece_bytes
        movw    %di, %ax                /* inside the code: FFh */
        subw    K_CODE_SEGMENT, %ax
        cmpw    K_CODE_PARAGRAPHS, %ax
        sbbb    %al, %al
        movb    %al, code_piece
        andb    swapping_in, %al
        jz      4f
        movl    position, %eax
        addl    K_CODE_COPY_DISTANCE, %eax
        call    store_seek
        jc      9f
4:      movb    $0, %al                 /* the store's piece into the work buffer */
        movw    %ds, %dx
        pushw   %di
        movw    $WORK_BUFFER, %di
        movw    piece_bytes, %cx
        call    store_transfer
        popw    %di
        jc      9f
        movb    code_piece, %al         /* the memory's piece into the store */
        notb    %al
        orb     swapping_in, %al
        jz      5f
        movl    position, %eax
        call    store_seek
        jc      9f
        movb    $1, %al
        movw    %di, %dx
        pushw   %di
        xorw    %di, %di
        movw    piece_bytes, %cx
        call    store_transfer
        popw    %di
        jc      9f
5:      pushw   %si                     /* the work buffer into the memory */
        pushw   %di
        pushw   %es
        movw    %di, %es
        xorw    %di, %di
        movw    $WORK_BUFFER, %si
        movw    piece_bytes, %cx
        shrw    $1, %cx
        rep movsw
        popw    %es
        popw    %di
        popw    %si
        movzwl  piece_bytes, %eax
        addl    %eax, position
        shrw    $4, %ax
        addw    %ax, %di
        jmp     2b
7:      addw    $4, %si
        jmp     1b
8:      clc
9:      ret

/* ------------------------------------------------------ the swap store
 * The file or the EMS pages, with the same offsets. Seeks to EAX. */
store_seek:
        cmpb    $SWAP_MODE_EMS, K_SWAP_MODE
        je      1f
        movw    %ax, %dx
        shrl    $16, %eax
        movw    %ax, %cx
        movw    $0x4200, %ax
        movw    K_SWAP_HANDLE, %bx
        int     $0x21
        ret
1:      movw    %ax, %bx
        andw    $EMS_PAGE_BYTES - 1, %bx
        movw    %bx, K_EMS_OFFSET
        shrl    $EMS_PAGE_SHIFT, %eax
        movw    %ax, %bx
/* Maps logical page BX into physical page 0. */
ems_map:
        movw    $0x4400, %ax
        call    ems_call
        jc      1f
        movw    %bx, K_EMS_PAGE
1:      ret

/* An EMS call (AH, BX) on the swap pages; CF when the manager reports an error. */
ems_call:
        pushw   %dx
        pushw   %bx
        movw    K_SWAP_HANDLE, %dx
        int     $0x67
        popw    %bx
        popw    %dx
        cmpb    $1, %ah
        cmc
        ret

/* Reads (AL = 0) or writes (AL = 1) CX bytes at DX:DI from or to the store at
 * its position; CF also when fewer bytes were moved. */
store_transfer:
        cmpb    $SWAP_MODE_EMS, K_SWAP_MODE
        je      ems_transfer
        movb    $0x3F, %ah
        addb    %al, %ah
        movw    K_SWAP_HANDLE, %bx
        pushw   %ds
        pushw   %cx
        movw    %dx, %ds
        movw    %di, %dx
        int     $0x21
        popw    %cx
        popw    %ds
        jc      1f
        cmpw    %cx, %ax
1:      ret

/* The signature block lies between the two parts of the code. */
        .org    SIGNATURE_BLOCK - ZANTU_KERNEL_CODE
        .org    SIGNATURE_BLOCK_END - ZANTU_KERNEL_CODE

/* Through the page frame; the offset may reach 16,384, and the next page is
 * mapped when more bytes follow. */
ems_transfer:
        pushw   %si
        pushw   %es
        movb    %al, ems_writing
1:      testw   %cx, %cx
        jz      4f
        movw    K_EMS_OFFSET, %ax
        cmpw    $EMS_PAGE_BYTES, %ax
        jb      2f
        movw    K_EMS_PAGE, %bx
        incw    %bx
        pushw   %cx
        pushw   %dx
        call    ems_map
        popw    %dx
        popw    %cx
        jc      4f
        xorw    %ax, %ax
        movw    %ax, K_EMS_OFFSET
2:      movw    $EMS_PAGE_BYTES, %bx    /* the piece: what is left, at most the room */
        subw    %ax, %bx
        cmpw    %cx, %bx
        jbe     3f
        movw    %cx, %bx
3:      pushw   %cx
        pushw   %di
        pushw   %ds
        movw    %bx, %cx
        movw    %ax, %si
        movw    K_EMS_FRAME_SEGMENT, %ax
        cmpb    $0, ems_writing
        movw    %dx, %es                /* reading: the frame at AX:SI to DX:DI */
        movw    %ax, %ds
        je      5f
        xchgw   %si, %di                /* writing: DX:DI to the frame */
        movw    %ax, %es
        movw    %dx, %ds
5:      rep movsb
        popw    %ds
        popw    %di
        popw    %cx
        addw    %bx, %di
        addw    %bx, K_EMS_OFFSET
        subw    %bx, %cx
        jmp     1b
4:      popw    %es
        popw    %si
        ret

/* --------------------------------------------------------------- failure
 * A failed transfer in the middle of a swap: neither program's memory is
 * whole, so nothing may go on. The message goes straight into video memory
 * (DOS cannot be trusted any more), then the processor stops. */
stop_after_failed_transfer:
        pushw   %cs
        popw    %ds
        cld
        movw    $BIOS_SEGMENT, %ax
        movw    %ax, %es
        movb    %es:BIOS_VIDEO_MODE, %al
        movw    $0xB800, %bx
        cmpb    $7, %al
        jne     1f
        movb    $0xB0, %bh
        jmp     2f
1:      cmpb    $3, %al
        ja      halt
2:      movw    %es:BIOS_PAGE_START, %di
        movw    %bx, %es
        movw    $transfer_failed_message, %si
        movw    $80, %cx
        movb    $FAILURE_ATTRIBUTE, %ah
3:      movb    $' ', %al
        cmpw    $transfer_failed_message_end, %si
        jae     4f
        lodsb
4:      stosw
        loop    3b
halt:   cli
        hlt
        jmp     halt

transfer_failed_message:
        .ascii  " ZANTU: swapping failed, memory is no longer intact. Restart the computer."
transfer_failed_message_end:

/* The kernel's own variables, for one pop-up at a time. */
interrupted_stack:      .word 0, 0
position:               .long 0
piece_bytes:            .word 0
swapping_in:            .byte 0
code_piece:             .byte 0
ems_writing:            .byte 0

        .globl rm_kernel_code_end
rm_kernel_code_end:

        .section .note.GNU-stack, "", @progbits
