@ Accesses for the check's own test: three at offsets no aligned base makes aligned, and
@ four it must let pass (a byte, an aligned halfword and word, a post-indexed step).

        .syntax unified
        .arm
        .arch   armv7-a
        .text
        .global odd_offsets
odd_offsets:
        ldrh    r1, [r2, #3]
        ldr     r0, [r0, #-2]
        strd    r2, r3, [r0, #6]!
        ldrb    r0, [r1, #1]
        ldrh    r0, [r1, #2]
        ldr     r0, [r1, #4]
        ldr     r0, [r1], #1
        mov     pc, lr

        .section .note.GNU-stack, "", %progbits
