@ read_generic_timer_count (boot_marks.cpp): the physical count of the generic timer in
@ r0 (low) and r1 (high), or 0 on a processor without the timer, which may well be one the
@ processor check is about to refuse. Only benchmark builds call it.

#include "asm_macros.inc"

        .text

        .equ    MIDR_ARCH_SHIFT, 16
        .equ    MIDR_ARCH_REVISED, 0xf          @ revised CPUID scheme: ARMv7 and later
        .equ    ID_PFR1_GENERIC_TIMER_SHIFT, 16

routine read_generic_timer_count
        mov     r0, #0
        mov     r1, #0
        ldcopr  r2, MIDR
        mov     r2, r2, lsr #MIDR_ARCH_SHIFT
        and     r2, r2, #0xf
        cmp     r2, #MIDR_ARCH_REVISED
        movne   pc, lr
        ldcopr  r2, ID_PFR1
        tst     r2, #(0xf << ID_PFR1_GENERIC_TIMER_SHIFT)
        moveq   pc, lr
        .arch   armv7-a
        isb
        mrrc    p15, 0, r0, r1, c14             @ CNTPCT
        .arch   armv4
        mov     pc, lr
end_routine read_generic_timer_count
