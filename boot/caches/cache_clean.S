@ clean_caches_range and the clean routines of the processor table: what the caller
@ wrote reaches memory and instruction fetch. While the caches-not-on mark (bit 0 of
@ r4) is set, nothing we wrote can be in the data cache, so it is left alone: a clean
@ of lines a boot loader left there could only write them over what we copied.
@ Register contract as in cache_ops_table.S; r9 holds the MIDR the dispatch read.

#include "cache_macros.inc"

        .section .text.cache_ops, "ax", %progbits

@ r0 = start, r1 = end of the range [start, end) the caller wrote. Both may be lost;
@ the dispatch passes them through to the clean routine untouched.
routine clean_caches_range
        mov     r3, #CACHE_SLOT_CLEAN
        b       dispatch_cache_op
end_routine clean_caches_range

        .equ    ARM940T_SEGMENT_LAST, 7 << 5
        .equ    ARM940T_SEGMENT_STEP, 1 << 5
        .equ    ARM940T_INDEX_LAST, 63 << 26
        .equ    ARM940T_INDEX_STEP, 1 << 26

cpu_routine clean_caches_arm940t, armv4t
        return_if_caches_not_on
        mov     r1, #ARM940T_SEGMENT_LAST
1:      mov     r0, #ARM940T_INDEX_LAST
2:      orr     r2, r0, r1
        stcopr  r2, DCCISI
        subs    r0, r0, #ARM940T_INDEX_STEP
        bcs     2b
        subs    r1, r1, #ARM940T_SEGMENT_STEP
        bcs     1b
        mov     r0, #0
        invalidate_icache_drain_and_return r0
end_routine clean_caches_arm940t

cpu_routine clean_caches_arm740t, armv4t
        return_if_caches_not_on
        mov     r0, #0
        stcopr  r0, CIALL
        mov     pc, lr
end_routine clean_caches_arm740t

        .equ    DISPLACEMENT_DEFAULT_SIZE, 0x10000
        .equ    DISPLACEMENT_DEFAULT_STEP, 32
        .equ    DISPLACEMENT_ALIGN, 0x3F

@ Cleans by displacement: reading twice the data cache's size of our own code evicts
@ every dirty line. A core without a cache type register returns the MIDR for it.
cpu_routine clean_caches_vmsa4, armv4
.Ldisplacement_base:
        return_if_caches_not_on
        mov     r2, #DISPLACEMENT_DEFAULT_SIZE
        mov     r3, #DISPLACEMENT_DEFAULT_STEP
        ldcopr  r10, CTR
        teq     r10, r9
        beq     1f
        mov     r11, r10, lsr #CTR_DSIZE_SHIFT
        and     r11, r11, #7
        mov     r2, #1024
        mov     r2, r2, lsl r11
        tst     r10, #CTR_DSIZE_M
        addne   r2, r2, r2, lsr #1
        mov     r11, r10, lsr #CTR_DLEN_SHIFT
        and     r11, r11, #3
        mov     r3, #8
        mov     r3, r3, lsl r11
1:      adr     r11, .Ldisplacement_base
        bic     r11, r11, #DISPLACEMENT_ALIGN
        add     r2, r11, r2
2:      ldr     r10, [r11], r3
        cmp     r11, r2
        blo     2b
        mov     r0, #0
        stcopr  r0, ICIALLU
        stcopr  r0, DCIALL
        stcopr  r0, CP15DSB
        mov     pc, lr
end_routine clean_caches_vmsa4

cpu_routine clean_caches_v5tej, armv5te
        return_if_caches_not_on
1:      ldcopr  APSR_nzcv, DCTCI
        bne     1b                              @ Z set: no dirty line left
        mov     r0, #0
        invalidate_icache_drain_and_return r0
end_routine clean_caches_v5tej

cpu_routine clean_caches_fa526, armv4
        return_if_caches_not_on
        mov     r0, #0
        stcopr  r0, DCCIALL
        invalidate_icache_drain_and_return r0
end_routine clean_caches_fa526

@ The instruction side is always made to see memory, even before our caches are on.
cpu_routine clean_caches_v6, armv6
        mov     r0, #0
        tst     r4, #CACHES_NOT_ON
        stcopreq r0, DCCIALL
        stcopr  r0, ICIALLU
        stcopreq r0, UCCIALL
        stcopr  r0, CP15DSB
        mov     pc, lr
end_routine clean_caches_v6

@ By address to the point of coherency, one operation per line of [start, end), unless
@ the core offers a whole-cache clean of its Harvard L1.
cpu_routine clean_caches_v7, armv7-a
        enable_cp15_barriers r2
        tst     r4, #CACHES_NOT_ON
        bne     3f
        ldcopr  r2, ID_MMFR1
        tst     r2, #ID_MMFR1_L1_HARVARD_WHOLE
        movne   r2, #0
        stcoprne r2, DCCIALL
        bne     3f
        ldcopr  r3, CTR
        mov     r3, r3, lsr #CTR_DMINLINE_SHIFT
        and     r3, r3, #CTR_DMINLINE_MASK
        mov     r2, #4
        mov     r2, r2, lsl r3                  @ line size in bytes
        sub     r3, r2, #1
        bic     r0, r0, r3                      @ first line
        sub     r1, r1, #1
        bic     r1, r1, r3                      @ last line
2:      stcopr  r0, DCCIMVAC
        cmp     r0, r1                          @ compared before the step, so the top
        add     r0, r0, r2                      @ line of memory also ends the walk
        blo     2b
3:      mov     r2, #0
        stcopr  r2, CP15DSB
        stcopr  r2, ICIALLU
        stcopr  r2, CP15DSB
        stcopr  r2, CP15ISB
        mov     pc, lr
end_routine clean_caches_v7
