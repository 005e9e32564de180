@ Enable routines of the two protection-unit processors: one region over 4 GiB,
@ cacheable and bufferable with full access; the other regions are not touched.

#include "a32_routine.inc"
#include "cp15.inc"

        .section .text.cache_on, "ax", %progbits

        .equ    ARM940T_CONTROL_ON, SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_CP15BEN | SCTLR_I
        .equ    ARM740T_CONTROL_ON, SCTLR_M | SCTLR_C | SCTLR_W

@ Separate instruction and data protection units and caches.
cpu_routine turn_caches_on_arm940t, armv4t
        mov     r0, #MPU_REGION_4G
        mcr     p15, 0, r0, c6, c7, 0           @ region 7, data
        mcr     p15, 0, r0, c6, c7, 1           @ region 7, instruction
        mov     r0, #MPU_REGION7_BIT
        mcr     p15, 0, r0, c2, c0, 0           @ cacheable, data
        mcr     p15, 0, r0, c2, c0, 1           @ cacheable, instruction
        mcr     p15, 0, r0, c3, c0, 0           @ bufferable
        mov     r0, #MPU_REGION7_FULL_ACCESS
        mcr     p15, 0, r0, c5, c0, 1           @ access, instruction
        mcr     p15, 0, r0, c5, c0, 0           @ access, data
        mov     r0, #0
        mcr     p15, 0, r0, c7, c10, 4          @ drain the write buffer
        mcr     p15, 0, r0, c7, c5, 0           @ invalidate the instruction cache
        mcr     p15, 0, r0, c7, c6, 0           @ invalidate the data cache
        mrc     p15, 0, r0, c1, c0, 0
        orr     r0, r0, #(ARM940T_CONTROL_ON & 0xFF)
        orr     r0, r0, #(ARM940T_CONTROL_ON & 0xFF00)
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c5, 0           @ invalidate the instruction cache
        mcr     p15, 0, r0, c7, c6, 0           @ invalidate the data cache
        mov     pc, lr
end_routine turn_caches_on_arm940t

@ One protection unit and one unified cache.
cpu_routine turn_caches_on_arm740t, armv4t
        mov     r0, #MPU_REGION_4G
        mcr     p15, 0, r0, c6, c7, 0           @ region 7
        mov     r0, #MPU_REGION7_BIT
        mcr     p15, 0, r0, c2, c0, 0           @ cacheable
        mcr     p15, 0, r0, c3, c0, 0           @ bufferable
        mov     r0, #MPU_REGION7_FULL_ACCESS
        mcr     p15, 0, r0, c5, c0, 0           @ access
        mov     r0, #0
        mcr     p15, 0, r0, c7, c0, 0           @ invalidate the cache
        mrc     p15, 0, r0, c1, c0, 0
        orr     r0, r0, #ARM740T_CONTROL_ON
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #0
        mcr     p15, 0, r0, c7, c0, 0           @ invalidate the cache
        mov     pc, lr
end_routine turn_caches_on_arm740t
