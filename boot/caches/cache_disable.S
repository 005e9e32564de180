@ turn_caches_off and the disable routines of the processor table. None of them cleans
@ (the kernel was cleaned just before) and none touches the instruction-cache enable.
@ Register contract as in cache_ops_table.S.

#include "a32_routine.inc"
#include "cp15.inc"

        .section .text.cache_ops, "ax", %progbits

routine turn_caches_off
        mov     r3, #CACHE_SLOT_DISABLE
        b       dispatch_cache_op
end_routine turn_caches_off

cpu_routine turn_caches_off_arm940t, armv4t
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #SCTLR_MCW
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c10, 4          @ drain the write buffer
        mcr     p15, 0, r0, c7, c6, 0           @ invalidate the data cache
        mcr     p15, 0, r0, c7, c5, 0           @ invalidate the instruction cache
        mov     pc, lr
end_routine turn_caches_off_arm940t

cpu_routine turn_caches_off_arm740t, armv4t
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #SCTLR_MCW
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c0, 0           @ invalidate the unified cache
        mov     pc, lr
end_routine turn_caches_off_arm740t

cpu_routine turn_caches_off_vmsa4, armv4
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #SCTLR_MCW
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c7, 0           @ invalidate instruction and data caches
        mcr     p15, 0, r0, c8, c7, 0           @ invalidate the TLBs
        mov     pc, lr
end_routine turn_caches_off_vmsa4

@ W (bit 3) is left alone here: on these cores it is reserved and reads as one.
cpu_routine turn_caches_off_vmsa7, armv7-a
        mrc     p15, 0, r0, c1, c0, 0
        bic     r0, r0, #SCTLR_MC
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c8, c7, 0           @ invalidate the unified TLB (also without a VMSA)
        mcr     p15, 0, r0, c7, c5, 6           @ invalidate the branch predictor
        mcr     p15, 0, r0, c7, c10, 4          @ DSB
        mcr     p15, 0, r0, c7, c5, 4           @ ISB
        mov     pc, lr
end_routine turn_caches_off_vmsa7
