@ clean_data_cache_to_poc (cpu_registers.h): r0 = first, r1 = last byte. Runs after the exit
@ from boot services with the firmware's mapping on, over memory the kernel reads with its
@ data cache off. ARMv7: the line size is the smallest data line of the ARMv7 cache type
@ register, and DSB is the barrier (the CP15 form may be disabled by SCTLR.CP15BEN). The
@ last byte rather than the end names the range, so one that reaches 4 GiB needs no wrap.

#include "asm_macros.inc"

        .text

cpu_routine clean_data_cache_to_poc, armv7-a
        cmp     r0, r1
        bhi     2f
        ldcopr  r2, CTR
        mov     r2, r2, lsr #CTR_DMINLINE_SHIFT
        and     r2, r2, #CTR_DMINLINE_MASK
        mov     r3, #4
        mov     r2, r3, lsl r2                  @ bytes per line: 4 << DminLine
        sub     r3, r2, #1
        bic     r0, r0, r3
        bic     r1, r1, r3
1:      stcopr  r0, DCCMVAC
        cmp     r0, r1
        add     r0, r0, r2
        blo     1b
        dsb     sy
2:      bx      lr
end_routine clean_data_cache_to_poc
