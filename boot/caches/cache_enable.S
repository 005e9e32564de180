@ turn_caches_on and the enable routines of the MMU processors: a flat map of the
@ whole address space, cacheable in a 256 MiB window from the page table on and in
@ the two MiB we run in. Register contract as in cache_ops_table.S; the routines keep
@ their return address in r11 across their own calls.

#include "cache_macros.inc"

        .section .text.cache_on, "ax", %progbits

@ r4 = kernel_address with the caches-not-on mark clear, MMU off.
routine turn_caches_on
        mov     r3, #CACHE_SLOT_ENABLE
        b       dispatch_cache_op
end_routine turn_caches_on

        .equ    VMSA4_CONTROL_ON, SCTLR_BIT4 | SCTLR_CP15BEN | SCTLR_I | SCTLR_RR
        .equ    VMSA7_CONTROL_SET, SCTLR_C | SCTLR_W | SCTLR_BIT4 | SCTLR_CP15BEN | SCTLR_I | SCTLR_RR | SCTLR_U

@ ARMv4 and ARMv5 MMUs, the ARM720T and, through vmsa6, the ARM11 parts. The caches
@ are not invalidated before they go on.
cpu_routine turn_caches_on_vmsa4, armv4
        mov     r11, lr
        mov     r0, #WINDOW_ATTRS_V4
        bl      build_flat_section_map
        mov     r1, r0
        mov     r0, #0
        stcopr  r0, CP15DSB
        stcopr  r0, TLBIALL
        ldcopr  r0, SCTLR
        orr     r0, r0, #(VMSA4_CONTROL_ON & 0xFF)
        orr     r0, r0, #(VMSA4_CONTROL_ON & 0xFF00)
        bl      enable_mmu_common
        mov     r0, #0
        stcopr  r0, TLBIALL
        mov     pc, r11
end_routine turn_caches_on_vmsa4

cpu_routine turn_caches_on_vmsa6, armv6
        ldcopr  r0, SCTLR
        bic     r0, r0, #SCTLR_A
        orr     r0, r0, #SCTLR_U
        stcopr  r0, SCTLR
        b       turn_caches_on_vmsa4
end_routine turn_caches_on_vmsa6

cpu_routine turn_caches_on_fa526, armv4
        mov     r11, lr
        mov     r0, #WINDOW_ATTRS_V4
        bl      build_flat_section_map
        mov     r1, r0
        mov     r0, #0
        stcopr  r0, IDCIALL
        stcopr  r0, CP15DSB
        stcopr  r0, TLBIALL
        ldcopr  r0, SCTLR
        orr     r0, r0, #SCTLR_I
        bl      enable_mmu_common
        mov     r0, #0
        stcopr  r0, TLBIALL
        mov     pc, r11
end_routine turn_caches_on_fa526

@ r0 = control value, r1 = table_base. Changes r0 and r2.
routine enable_mmu_common
        orr     r0, r0, #SCTLR_MCW
        stcopr  r1, TTBR0
        ldr     r2, =DACR_ALL_MANAGER
        stcopr  r2, DACR
        b       1f
        @ The switch and its read-back share one cache line, and the return waits for
        @ the read-back (its value shifted out to 0) so it runs with the MMU on.
        .balign 32
1:      stcopr  r0, SCTLR
        ldcopr  r0, SCTLR
        sub     pc, lr, r0, lsr #32
end_routine enable_mmu_common

@ The revised CPUID scheme: ARMv7 and later, and the ARMv6 cores that use it. Without
@ a VMSA only the caches go on and nothing is written to memory.
cpu_routine turn_caches_on_vmsa7, armv7-a
        mov     r11, lr
        enable_cp15_barriers r0
        ldcopr  r10, ID_MMFR0
        ands    r10, r10, #ID_MMFR0_VMSA        @ r10 != 0: there is a VMSA
        movne   r0, #WINDOW_ATTRS_V7
        blne    build_flat_section_map
        mov     r9, r0                          @ table_base (VMSA only)
        mov     r1, #0
        stcopr  r1, CP15DSB
        cmp     r10, #0
        stcoprne r1, TLBIALL
        ldcopr  r0, SCTLR
        bic     r0, r0, #SCTLR_TRE
        bic     r0, r0, #SCTLR_A
        orr     r0, r0, #(VMSA7_CONTROL_SET & 0xFF)
        orr     r0, r0, #(VMSA7_CONTROL_SET & 0xFF00)
        orr     r0, r0, #(VMSA7_CONTROL_SET & 0xFF0000)
        beq     2f
        orr     r0, r0, #SCTLR_M
        stcopr  r9, TTBR0                       @ no walk attributes
        ldr     r2, =DACR_DOMAIN0_CLIENT
        stcopr  r2, DACR
        ldcopr  r2, TTBCR
        bic     r2, r2, #TTBCR_EAE
        bic     r2, r2, #(TTBCR_PD0 | TTBCR_N)
        stcopr  r2, TTBCR                       @ short descriptors, all through TTBR0
2:      stcopr  r1, CP15ISB
        stcopr  r0, SCTLR
        ldcopr  r0, SCTLR
        stcopr  r1, CP15ISB
        mov     pc, r11
end_routine turn_caches_on_vmsa7
