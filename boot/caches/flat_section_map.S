@ The flat first-level table of 4096 one-MiB sections that the MMU routines turn on.

#include "asm_macros.inc"

        .section .text.cache_on, "ax", %progbits

@ r0 = window attributes (the low descriptor bits inside the cacheable window),
@ r4 = kernel_address (bit 0 ignored). Returns r0 = table_base. Changes r1-r3, r9,
@ r12 and the flags (r10 and r11 are the callers'); writes only the 16 KiB table
@ directly below kernel_address.
routine build_flat_section_map
        sub     r1, r4, #PAGE_TABLE_SIZE
        mov     r1, r1, lsr #PAGE_TABLE_ALIGN_SHIFT
        mov     r1, r1, lsl #PAGE_TABLE_ALIGN_SHIFT     @ table_base
        mov     r2, r1, lsr #WINDOW_ALIGN_SHIFT
        mov     r2, r2, lsl #WINDOW_ALIGN_SHIFT         @ window_start
        add     r3, r2, #WINDOW_SIZE                    @ window_end, may wrap: then
        orr     r0, r0, #SECTION_AP_FULL                @ nothing is inside
        mov     r9, #0                                  @ section base
        @ Entry i lives at table_base + (base >> 18): the base doubles as the index.
1:      cmp     r9, r2
        cmphs   r3, r9                                  @ hi: start <= base < end
        orrhi   r12, r9, r0
        orrls   r12, r9, #SECTION_AP_FULL
        orrls   r12, r12, #SECTION_UNCACHED
        str     r12, [r1, r9, lsr #(SECTION_SHIFT - 2)]
        adds    r9, r9, #SECTION_SIZE
        bne     1b                                      @ wraps to 0 after 4096
        @ The MiB we run in and the next stay cacheable even outside the window.
2:      adr     r9, 2b
        mov     r9, r9, lsr #SECTION_SHIFT
        mov     r9, r9, lsl #SECTION_SHIFT
        orr     r0, r0, #SECTION_BUFFERABLE
        orr     r12, r9, r0
        str     r12, [r1, r9, lsr #(SECTION_SHIFT - 2)]
        adds    r9, r9, #SECTION_SIZE
        orrcc   r12, r9, r0                             @ no entry beyond the last MiB:
        strcc   r12, [r1, r9, lsr #(SECTION_SHIFT - 2)] @ the table stays intact
        mov     r0, r1
        mov     pc, lr
end_routine build_flat_section_map
