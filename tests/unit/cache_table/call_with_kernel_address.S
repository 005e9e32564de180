@ Calls a cache-side routine the way the boot head does: kernel_address in r4 and the
@ head's other kept registers loaded with sentinels, which are stored after the call.

        .syntax unified
        .arm
        .text

        .equ    SENTINEL_R5, 0x55555555
        .equ    SENTINEL_R6, 0x66666666
        .equ    SENTINEL_R7, 0x77777777
        .equ    SENTINEL_R8, 0x88888888

@ uint32_t call_build_flat_section_map(uint32_t attrs, uint32_t kernel_address,
@                                      uint32_t kept[5]): r0 = table_base
        .global call_build_flat_section_map
        .type   call_build_flat_section_map, %function
call_build_flat_section_map:
        push    {r4-r11, lr}
        push    {r2}
        mov     r4, r1
        ldr     r5, =SENTINEL_R5
        ldr     r6, =SENTINEL_R6
        ldr     r7, =SENTINEL_R7
        ldr     r8, =SENTINEL_R8
        bl      build_flat_section_map
        pop     {r2}
        stmia   r2, {r4-r8}
        pop     {r4-r11, pc}
        .size   call_build_flat_section_map, . - call_build_flat_section_map
        .ltorg

@ void call_cache_routine(void (*routine)(), const uint32_t in[4], uint32_t kept[5]):
@ in = {kernel_address (r4), r0, r1, MIDR (r9)}, as the dispatch hands them over.
        .global call_cache_routine
        .type   call_cache_routine, %function
call_cache_routine:
        push    {r4-r11, lr}
        push    {r2}
        mov     r12, r0
        ldr     r4, [r1]
        ldr     r0, [r1, #4]
        ldr     r9, [r1, #12]
        ldr     r1, [r1, #8]
        ldr     r5, =SENTINEL_R5
        ldr     r6, =SENTINEL_R6
        ldr     r7, =SENTINEL_R7
        ldr     r8, =SENTINEL_R8
        blx     r12
        pop     {r2}
        stmia   r2, {r4-r8}
        pop     {r4-r11, pc}
        .size   call_cache_routine, . - call_cache_routine
        .ltorg

        .section .note.GNU-stack, "", %progbits
