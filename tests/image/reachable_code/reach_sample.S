@ A linked sample for the check's own test. Reached from the entry: clz behind a
@ conditional branch, ldrd behind a jump table's slot, and rev in a function whose address
@ the data holds; bx in the entry (beyond ARMv4 only). Not reached: blx and isb in a
@ function nothing calls, and movw behind a branch through a register.

        .syntax unified
        .arm
        .arch   armv7-a
        .text

        .macro  function name
        .global \name
        .type   \name, %function
\name:
        .endm

function sample_entry
        cmp     r0, #1
        beq     reached_by_condition
        cmp     r0, #2
        addls   pc, pc, r0, lsl #2
        b       .Lafter_table
        b       .Lafter_table
        b       reached_by_table
        b       .Lafter_table
.Lafter_table:
        tst     r0, #4
        movne   pc, r4                          @ not followed
        bx      lr

function reached_by_condition
        clz     r0, r0
        mov     pc, lr

function reached_by_table
        ldrd    r0, r1, [r2]
        mov     pc, lr

function address_taken
        rev     r0, r0
        mov     pc, lr

function never_called
        blx     r3
        isb
        mov     pc, lr

function only_through_a_register
        movw    r0, #0x1234
        mov     pc, lr

        .data
        .word   address_taken

        .section .note.GNU-stack, "", %progbits
