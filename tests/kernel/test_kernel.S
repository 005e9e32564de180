/*
 * The test kernel: entered at its first byte like any kernel the boot image carries. It
 * records the state it was entered in, checks its own bytes against the checksum the build
 * stored in it, summarises the page table left below it and reports all of it as one line of
 * key=value pairs through semihosting, then ends the emulator.
 *
 * Entered from UEFI firmware through the image, it adds the lines of firmware_report.c.
 *
 * ARMv4 instructions only (no bx, blx, clz or ldrd), so the same binary runs on every
 * machine the boot image supports. The two later ones, the ISB and the generic timer's
 * MRRC, run only after MIDR and ID_PFR1 have shown that the processor has that timer.
 */
#include "layout.h"                 /* PAGE_TABLE_SIZE, PAGE_TABLE_ENTRIES: the loader's table */

        .syntax unified
        .arm

        .equ    SEMIHOSTING_CALL,   0x123456
        .equ    SYS_WRITE0,         0x04
        .equ    SYS_EXIT,           0x18
        .equ    APPLICATION_EXIT,   0x20026

        .equ    MODE_MASK,          0x1f
        .equ    MODE_HYP,           0x1a
        .equ    MIDR_ARCH_SHIFT,    16
        .equ    MIDR_ARCH_REVISED,  0xf     @ revised CPUID scheme: ARMv7 and later
        .equ    PFR1_GENTIMER_SHIFT, 16

        .equ    MAX_RUNS,           16      @ more runs than this means no page table there

        @ Where the records are kept: a scratch area just past the kernel's own bytes.
        .equ    REC_R0,     0
        .equ    REC_R1,     4
        .equ    REC_R2,     8
        .equ    REC_CPSR,   12
        .equ    REC_SCTLR,  16
        .equ    REC_MIDR,   20
        .equ    REC_HSCTLR, 24
        .equ    REC_HVBAR,  28
        .equ    REC_SUM,    32
        .equ    REC_CNT_LO, 36
        .equ    REC_CNT_HI, 40
        .equ    REC_FLAGS,  44
        .equ    REC_SP,     48              @ the stack pointer the kernel was entered with
        .equ    REC_LINE,   64              @ the report line is built from here
        .equ    SCRATCH_SIZE, 4096          @ the zero-initialised area the kernel declares

        .equ    FLAG_HYP,   1
        .equ    FLAG_TIMER, 2

@ One key=value pair of the report from a word of the record (r10 points at the record).
        .macro  put_record_field key, offset
        adr     r0, \key
        ldr     r1, [r10, #\offset]
        bl      put_pair
        .endm

        .section .text.entry, "ax"
        .global kernel_entry
kernel_entry:
        b       start
        @ Header words the build fills in (see stamp_kernel.py).
header_magic:
        .ascii  "PTKN"
header_size:
        .word   0                           @ bytes of the whole kernel, a multiple of 4
header_checksum:
        .word   0                           @ h = w + ror(h, 27) over all words, this one as 0

start:
        @ Keep the entry registers before anything else changes them.
        mov     r4, r0
        mov     r5, r1
        mov     r6, r2
        mrs     r7, cpsr
        sub     r8, pc, #(. + 8 - kernel_entry)   @ the address we were entered at

        @ The timer first, so that it counts only what ran before us.
        mrc     p15, 0, r12, c0, c0, 0      @ MIDR
        mov     r9, #0                      @ flags
        mov     r0, #0
        mov     r1, #0
        and     r2, r12, #(0xf << MIDR_ARCH_SHIFT)
        cmp     r2, #(MIDR_ARCH_REVISED << MIDR_ARCH_SHIFT)
        bne     1f
        mrc     p15, 0, r2, c0, c1, 1       @ ID_PFR1
        tst     r2, #(0xf << PFR1_GENTIMER_SHIFT)
        beq     1f
        .arch   armv7-a
        isb
        mrrc    p15, 0, r0, r1, c14         @ CNTPCT
        .arch   armv4
        orr     r9, r9, #FLAG_TIMER
1:
        ldr     r10, header_size
        add     r10, r10, r8
        add     r10, r10, #15
        bic     r10, r10, #15               @ scratch area
        str     r0, [r10, #REC_CNT_LO]
        str     r1, [r10, #REC_CNT_HI]
        str     sp, [r10, #REC_SP]
        str     r4, [r10, #REC_R0]
        str     r5, [r10, #REC_R1]
        str     r6, [r10, #REC_R2]
        str     r7, [r10, #REC_CPSR]
        str     r12, [r10, #REC_MIDR]
        mrc     p15, 0, r0, c1, c0, 0       @ SCTLR
        str     r0, [r10, #REC_SCTLR]
        mov     r0, #0
        mov     r1, #0
        and     r2, r7, #MODE_MASK
        cmp     r2, #MODE_HYP
        bne     2f
        mrc     p15, 4, r0, c1, c0, 0       @ HSCTLR
        mrc     p15, 4, r1, c12, c0, 0      @ HVBAR
        orr     r9, r9, #FLAG_HYP
2:
        str     r0, [r10, #REC_HSCTLR]
        str     r1, [r10, #REC_HVBAR]
        str     r9, [r10, #REC_FLAGS]

        @ Checksum over the kernel's bytes: the first four words by hand (the stored sum
        @ counts as 0), then the rest.
        ldmia   r8, {r0, r1, r2}
        mov     r3, #0
        add     r3, r0, r3, ror #27
        add     r3, r1, r3, ror #27
        add     r3, r2, r3, ror #27
        mov     r0, #0
        add     r3, r0, r3, ror #27
        ldr     r1, header_size
        add     r1, r1, r8                  @ end
        add     r2, r8, #16
3:
        cmp     r2, r1
        bhs     4f
        ldr     r0, [r2], #4
        add     r3, r0, r3, ror #27
        b       3b
4:
        str     r3, [r10, #REC_SUM]

        @ The report line.
        add     r11, r10, #REC_LINE
        adr     r0, text_banner
        bl      put_string
        adr     r0, key_pc
        mov     r1, r8
        bl      put_pair
        put_record_field key_r0, REC_R0
        put_record_field key_r1, REC_R1
        put_record_field key_r2, REC_R2
        put_record_field key_cpsr, REC_CPSR
        put_record_field key_sctlr, REC_SCTLR
        put_record_field key_midr, REC_MIDR
        ldr     r9, [r10, #REC_FLAGS]
        tst     r9, #FLAG_HYP
        beq     5f
        put_record_field key_hsctlr, REC_HSCTLR
        put_record_field key_hvbar, REC_HVBAR
5:
        tst     r9, #FLAG_TIMER
        beq     6f
        put_record_field key_cnt_hi, REC_CNT_HI
        put_record_field key_cnt_lo, REC_CNT_LO
6:
        adr     r0, key_size
        ldr     r1, header_size
        bl      put_pair
        put_record_field key_sum, REC_SUM
        adr     r0, key_stored_sum
        ldr     r1, header_checksum
        bl      put_pair

        @ What lies at the boot data: two words, when the pointer is a plausible one.
        ldr     r2, [r10, #REC_R2]
        cmp     r2, #0
        beq     7f
        tst     r2, #3
        bne     7f
        adr     r0, key_boot0
        ldr     r1, [r2]
        bl      put_pair
        adr     r0, key_boot1
        ldr     r2, [r10, #REC_R2]
        ldr     r1, [r2, #4]
        bl      put_pair
7:
        @ The page table: runs of entries whose distance from their own section base is the
        @ same, written as first-index:count:distance.
        adr     r0, key_pt
        bl      put_string
        sub     r4, r8, #PAGE_TABLE_SIZE
        mov     r4, r4, lsr #14
        mov     r4, r4, lsl #14             @ table base: 16 KiB aligned
        mov     r5, #0                      @ index
        mov     r7, #0                      @ runs written
8:
        ldr     r6, [r4, r5, lsl #2]
        sub     r6, r6, r5, lsl #20         @ distance of this run
        mov     r9, r5                      @ run start
9:
        add     r5, r5, #1
        cmp     r5, #PAGE_TABLE_ENTRIES
        beq     10f
        ldr     r0, [r4, r5, lsl #2]
        sub     r0, r0, r5, lsl #20
        cmp     r0, r6
        beq     9b
10:
        cmp     r7, #MAX_RUNS
        beq     11f
        cmp     r7, #0
        movne   r0, #','
        strbne  r0, [r11], #1
        add     r7, r7, #1
        mov     r1, r9
        mov     r2, #3
        bl      put_hex
        mov     r0, #':'
        strb    r0, [r11], #1
        sub     r1, r5, r9
        mov     r2, #4
        bl      put_hex
        mov     r0, #':'
        strb    r0, [r11], #1
        mov     r1, r6
        mov     r2, #8
        bl      put_hex
        cmp     r5, #PAGE_TABLE_ENTRIES
        bne     8b
        b       12f
11:
        adr     r0, text_many
        bl      put_string
12:
        mov     r0, #'\n'
        strb    r0, [r11], #1
        mov     r0, #0
        strb    r0, [r11]

        mov     r0, #SYS_WRITE0
        add     r1, r10, #REC_LINE
        svc     #SEMIHOSTING_CALL

        @ Entered through the image from UEFI firmware (r1 = 0xffffffff, r2 = the boot
        @ tree), report what the firmware path handed over (firmware_report.c): it prints
        @ nothing when r2 holds no boot tree of that path, as on QEMU's own loader for virt.
        ldr     r0, [r10, #REC_R1]
        cmn     r0, #1
        bne     14f
        add     sp, r10, #(SCRATCH_SIZE - 16)
        ldr     r0, [r10, #REC_SP]
        str     r0, [sp]                    @ the fifth argument
        mov     r0, r8
        ldr     r1, header_size
        ldr     r2, [r10, #REC_R2]
        add     r3, r10, #REC_LINE
        bl      firmware_report
14:
        mov     r0, #SYS_EXIT
        ldr     r1, =APPLICATION_EXIT
        svc     #SEMIHOSTING_CALL
13:
        b       13b

@ put_string(r0 = NUL-terminated text): appends at r11. Uses r0, r1.
put_string:
        ldrb    r1, [r0], #1
        cmp     r1, #0
        strbne  r1, [r11], #1
        bne     put_string
        mov     pc, lr

@ put_hex(r1 = value, r2 = digits): appends the low r2 hex digits at r11. Uses r0-r3.
put_hex:
        mov     r3, r2, lsl #2
1:
        subs    r3, r3, #4
        movmi   pc, lr
        mov     r0, r1, lsr r3
        and     r0, r0, #0xf
        cmp     r0, #10
        addlo   r0, r0, #'0'
        addhs   r0, r0, #('a' - 10)
        strb    r0, [r11], #1
        b       1b

@ put_pair(r0 = key text with its '=', r1 = value): appends " key=xxxxxxxx". Uses r0-r3, r12.
put_pair:
        mov     r12, lr
        mov     r2, #' '
        strb    r2, [r11], #1
        mov     r3, r1
2:
        ldrb    r2, [r0], #1
        cmp     r2, #0
        strbne  r2, [r11], #1
        bne     2b
        mov     r1, r3
        mov     r2, #8
        bl      put_hex
        mov     pc, r12

        .ltorg
        @ Each text word-aligned, so that adr reaches all of them.
text_banner:    .asciz  "PELKO-TEST-KERNEL"
        .balign 4
key_pc:         .asciz  "pc="
        .balign 4
key_r0:         .asciz  "r0="
        .balign 4
key_r1:         .asciz  "r1="
        .balign 4
key_r2:         .asciz  "r2="
        .balign 4
key_cpsr:       .asciz  "cpsr="
        .balign 4
key_sctlr:      .asciz  "sctlr="
        .balign 4
key_midr:       .asciz  "midr="
        .balign 4
key_hsctlr:     .asciz  "hsctlr="
        .balign 4
key_hvbar:      .asciz  "hvbar="
        .balign 4
key_cnt_hi:     .asciz  "cnthi="
        .balign 4
key_cnt_lo:     .asciz  "cntlo="
        .balign 4
key_size:       .asciz  "size="
        .balign 4
key_sum:        .asciz  "sum="
        .balign 4
key_stored_sum: .asciz  "stored="
        .balign 4
key_boot0:      .asciz  "boot0="
        .balign 4
key_boot1:      .asciz  "boot1="
        .balign 4
key_pt:         .asciz  " pt="
        .balign 4
text_many:      .asciz  ",more"
        .balign 4
        .balign 4
