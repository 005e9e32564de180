/*
 * The boot shim: a stand-in boot loader for the cases QEMU's own loader cannot produce.
 * QEMU starts it (the PC set by its loader device); it copies the boot image from where
 * QEMU's loader device put it to where it is to run (QEMU's own blobs, such as its device
 * tree at the start of virt's RAM, would refuse to overlap it), then enters it the way the
 * words of its parameter block say, which the test driver writes into a copy of it: at which
 * address, with which r1 and r2, and in which mode.
 *
 * Entry in user mode needs a supervisor call that returns in supervisor mode, as a debug
 * monitor gives it (semihosting operation 0x17): the shim installs vectors whose SVC entry
 * serves that call. QEMU takes semihosting calls from user mode as plain SVC exceptions.
 * Its vector base register is an ARMv7 one, so that case runs on ARMv7 machines.
 */
        .syntax unified
        .arm

        .equ    SEMIHOSTING_CALL,   0x123456
        .equ    SYS_WRITE0,         0x04
        .equ    SYS_EXIT,           0x18
        .equ    RUNTIME_ERROR,      0x20023     @ ends QEMU with a non-zero status
        .equ    ENTER_SVC,          0x17

        .equ    MODE_USR,           0x10
        .equ    FLAG_USER_MODE,     1

        .section .text.entry, "ax"
        .global shim_entry
shim_entry:
        b       start
        .ascii  "PSHM"
param_image:    .word   0               @ where the boot image runs
param_source:   .word   0               @ where QEMU put it
param_length:   .word   0               @ its length in bytes, a multiple of 4
param_r1:       .word   0
param_r2:       .word   0
param_flags:    .word   0

start:
        ldr     r0, param_source
        ldr     r1, param_image
        ldr     r2, param_length
1:
        subs    r2, r2, #4
        ldrge   r3, [r0], #4
        strge   r3, [r1], #4
        bgt     1b

        ldr     r0, param_flags
        tst     r0, #FLAG_USER_MODE
        beq     enter_image
        adr     r0, vectors
        .arch   armv7-a
        mcr     p15, 0, r0, c12, c0, 0      @ VBAR
        isb
        .arch   armv4
        mrs     r0, cpsr
        bic     r0, r0, #0x1f
        orr     r0, r0, #MODE_USR
        msr     cpsr_c, r0
enter_image:
        mov     r0, #0
        ldr     r1, param_r1
        ldr     r2, param_r2
        ldr     pc, param_image

        .balign 32
vectors:
        b       unexpected                  @ reset
        b       unexpected                  @ undefined instruction
        b       supervisor_call
        b       unexpected                  @ prefetch abort
        b       unexpected                  @ data abort
        b       unexpected
        b       unexpected                  @ IRQ
        b       unexpected                  @ FIQ

@ Only "enter supervisor mode" is served: it returns to the caller in SVC mode.
supervisor_call:
        cmp     r0, #ENTER_SVC
        bne     unexpected
        mov     pc, lr

unexpected:
        mov     r0, #SYS_WRITE0
        adr     r1, text_unexpected
        svc     #SEMIHOSTING_CALL
        mov     r0, #SYS_EXIT
        ldr     r1, =RUNTIME_ERROR
        svc     #SEMIHOSTING_CALL
1:
        b       1b

        .ltorg
text_unexpected:
        .asciz  "PELKO-SHIM unexpected exception\n"
        .balign 4
