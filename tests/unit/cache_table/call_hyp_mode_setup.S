@ Calls hyp_mode_setup with every register loaded, as the boot head calls it while r1
@ and r2 still carry the boot loader's values, and hands back what each holds after.

        .syntax unified
        .arm
        .text

@ void call_hyp_mode_setup(uint32_t after[13]): every register r0-r12 holds
@ 0x01010101 times its number plus one before the call; after gets r0-r12 after it.
        .global call_hyp_mode_setup
        .type   call_hyp_mode_setup, %function
call_hyp_mode_setup:
        push    {r4-r11, lr}
        push    {r0}
        ldr     r0, =0x01010101
        add     r1, r0, r0
        add     r2, r1, r0
        add     r3, r2, r0
        add     r4, r3, r0
        add     r5, r4, r0
        add     r6, r5, r0
        add     r7, r6, r0
        add     r8, r7, r0
        add     r9, r8, r0
        add     r10, r9, r0
        add     r11, r10, r0
        add     r12, r11, r0
        bl      hyp_mode_setup
        push    {r0}
        ldr     r0, [sp, #4]
        stmib   r0, {r1-r12}
        pop     {r1}
        str     r1, [r0]
        pop     {r0}
        pop     {r4-r11, pc}
        .size   call_hyp_mode_setup, . - call_hyp_mode_setup
        .ltorg

        .section .note.GNU-stack, "", %progbits
