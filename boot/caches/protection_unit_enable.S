@ Enable routines of the two protection-unit processors: one region over 4 GiB,
@ cacheable and bufferable with full access; the other regions are not touched.

#include "cache_macros.inc"

        .section .text.cache_on, "ax", %progbits

@ Region 7 over 4 GiB (base 0, size field 31, enabled), its bit in the cacheable and
@ bufferable registers, and full access in its permission field (bits [15:14]).
        .equ    PU_REGION_4G, 0x3F
        .equ    PU_REGION7_BIT, 0x80
        .equ    PU_REGION7_FULL_ACCESS, 0xC000
        .equ    ARM940T_CONTROL_ON, SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_CP15BEN | SCTLR_I
        .equ    ARM740T_CONTROL_ON, SCTLR_M | SCTLR_C | SCTLR_W

@ Separate instruction and data protection units and caches.
cpu_routine turn_caches_on_arm940t, armv4t
        mov     r0, #PU_REGION_4G
        stcopr  r0, PU_DREGION7
        stcopr  r0, PU_IREGION7
        mov     r0, #PU_REGION7_BIT
        stcopr  r0, PU_DCACHEABLE
        stcopr  r0, PU_ICACHEABLE
        stcopr  r0, PU_BUFFERABLE
        mov     r0, #PU_REGION7_FULL_ACCESS
        stcopr  r0, PU_IACCESS
        stcopr  r0, PU_DACCESS
        mov     r0, #0
        stcopr  r0, CP15DSB
        stcopr  r0, ICIALLU
        stcopr  r0, DCIALL
        ldcopr  r0, SCTLR
        orr     r0, r0, #(ARM940T_CONTROL_ON & 0xFF)
        orr     r0, r0, #(ARM940T_CONTROL_ON & 0xFF00)
        stcopr  r0, SCTLR
        mov     r0, #0
        stcopr  r0, ICIALLU
        stcopr  r0, DCIALL
        mov     pc, lr
end_routine turn_caches_on_arm940t

@ One protection unit and one unified cache.
cpu_routine turn_caches_on_arm740t, armv4t
        mov     r0, #PU_REGION_4G
        stcopr  r0, PU_DREGION7
        mov     r0, #PU_REGION7_BIT
        stcopr  r0, PU_DCACHEABLE
        stcopr  r0, PU_BUFFERABLE
        mov     r0, #PU_REGION7_FULL_ACCESS
        stcopr  r0, PU_DACCESS
        mov     r0, #0
        stcopr  r0, CIALL
        ldcopr  r0, SCTLR
        orr     r0, r0, #ARM740T_CONTROL_ON
        stcopr  r0, SCTLR
        mov     r0, #0
        stcopr  r0, CIALL
        mov     pc, lr
end_routine turn_caches_on_arm740t
