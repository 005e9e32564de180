@ turn_caches_off and the disable routines of the processor table. None of them cleans
@ (the kernel was cleaned just before) and none touches the instruction-cache enable.
@ Register contract as in cache_ops_table.S.

#include "cache_macros.inc"

        .section .text.cache_ops, "ax", %progbits

routine turn_caches_off
        mov     r3, #CACHE_SLOT_DISABLE
        b       dispatch_cache_op
end_routine turn_caches_off

cpu_routine turn_caches_off_arm940t, armv4t
        sctlr_clear r0, SCTLR_MCW
        mov     r0, #0
        stcopr  r0, CP15DSB
        stcopr  r0, DCIALL
        stcopr  r0, ICIALLU
        mov     pc, lr
end_routine turn_caches_off_arm940t

cpu_routine turn_caches_off_arm740t, armv4t
        sctlr_clear r0, SCTLR_MCW
        mov     r0, #0
        stcopr  r0, CIALL
        mov     pc, lr
end_routine turn_caches_off_arm740t

cpu_routine turn_caches_off_vmsa4, armv4
        sctlr_clear r0, SCTLR_MCW
        mov     r0, #0
        stcopr  r0, IDCIALL
        stcopr  r0, TLBIALL
        mov     pc, lr
end_routine turn_caches_off_vmsa4

@ W (bit 3) is left alone here: on these cores it is reserved and reads as one.
cpu_routine turn_caches_off_vmsa7, armv7-a
        sctlr_clear r0, SCTLR_MC
        mov     r0, #0
        stcopr  r0, TLBIALL                     @ also without a VMSA
        stcopr  r0, BPIALL
        stcopr  r0, CP15DSB
        stcopr  r0, CP15ISB
        mov     pc, lr
end_routine turn_caches_off_vmsa7
