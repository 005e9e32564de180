@ The processor table and its dispatch: the first code of the stretch that still runs
@ in the old image after a move, and that the hand-over path cleans from its start.
@
@ Register contract of turn_caches_on, turn_caches_off and clean_caches_range: r4 holds
@ kernel_address (bit 0 = caches not on yet); r4-r8, sp and the SPSR are kept; r0-r3,
@ r9-r12 and the flags may change; return is to lr. No stack, no data of our own.

#include "asm_macros.inc"

        .section .text.cache_ops, "ax", %progbits

@ r3 = byte offset of the slot in a row. Enters that slot of the first row with
@ ((MIDR xor id) and mask) = 0, with the MIDR in r9 and lr still the entry's return,
@ so the routine returns straight to the entry's caller. r0 and r1 pass through.
routine dispatch_cache_op
        ldcopr  r9, MIDR
        adr     r12, .Lcache_ops_rows
1:      ldmia   r12, {r10, r11}                 @ id, mask
        eor     r10, r10, r9
        tst     r10, r11
        addne   r12, r12, #CACHE_OPS_ROW_SIZE
        bne     1b                              @ the last row's mask is 0: always ends
        add     pc, r12, r3
end_routine dispatch_cache_op

        .macro  cache_slot target
        .ifc    \target, none
        mov     pc, lr
        .else
        b       \target
        .endif
        .endm

        .macro  cache_row id, mask, enable, disable, clean
        .word   \id, \mask
        cache_slot \enable
        cache_slot \disable
        cache_slot \clean
        .endm

        .global cpu_cache_ops_table
        .hidden cpu_cache_ops_table
        .type   cpu_cache_ops_table, %object
        .global cpu_cache_ops_table_end
        .hidden cpu_cache_ops_table_end
cpu_cache_ops_table:
.Lcache_ops_rows:
        @ ARM processors before ARM7, and ARM7 parts 0x700-0x71F
        cache_row 0x41000000, 0xFF00F000, none, none, none
        cache_row 0x41007000, 0xFFF8FE00, none, none, none
        @ ARM720T
        cache_row 0x41807200, 0xFFFFFF00, turn_caches_on_vmsa4, turn_caches_off_vmsa4, none
        @ ARM740T, ARM940T: protection units
        cache_row 0x41007400, 0xFF00FF00, turn_caches_on_arm740t, turn_caches_off_arm740t, clean_caches_arm740t
        cache_row 0x41009400, 0xFF00FF00, turn_caches_on_arm940t, turn_caches_off_arm940t, clean_caches_arm940t
        @ ARM926EJ-S
        cache_row 0x41069260, 0xFF0FFFF0, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej
        @ every other ARM7 ID
        cache_row 0x00007000, 0x0000F000, none, none, none
        @ SA-110 and SA-1100, SA-1110
        cache_row 0x4401A100, 0xFFFFFFE0, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4
        cache_row 0x6901B110, 0xFFFFFFF0, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4
        @ Marvell ARMv5 cores
        cache_row 0x56056900, 0xFFFFFF00, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4
        cache_row 0x56158000, 0xFFFFF000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej
        cache_row 0x56050000, 0xFF0F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej
        @ Faraday FA526
        cache_row 0x66015261, 0xFF01FFF1, turn_caches_on_fa526, turn_caches_off_vmsa4, clean_caches_fa526
        @ by architecture field: ARMv4T, ARMv5TE, ARMv5TEJ, ARM11 (ARMv6), revised CPUID
        cache_row 0x00020000, 0x000F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4
        cache_row 0x00050000, 0x000F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4
        cache_row 0x00060000, 0x000F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej
        cache_row 0x0007B000, 0x000FF000, turn_caches_on_vmsa6, turn_caches_off_vmsa4, clean_caches_v6
        cache_row 0x000F0000, 0x000F0000, turn_caches_on_vmsa7, turn_caches_off_vmsa7, clean_caches_v7
        @ everything else keeps its caches and MMU as found
        cache_row 0x00000000, 0x00000000, none, none, none
cpu_cache_ops_table_end:
        .size   cpu_cache_ops_table, . - cpu_cache_ops_table

        .if     (cpu_cache_ops_table_end - cpu_cache_ops_table) != CACHE_OPS_ROWS * CACHE_OPS_ROW_SIZE
        .error  "cpu_cache_ops_table must have CACHE_OPS_ROWS rows"
        .endif
