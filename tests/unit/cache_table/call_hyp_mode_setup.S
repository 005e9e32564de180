@ Calls hyp_mode_setup with every register loaded, as the boot head calls it while r1
@ and r2 still carry the boot loader's values, and hands back what each holds after.

#include "register_pattern.inc"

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
        fill_registers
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
