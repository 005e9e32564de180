@ A program QEMU enters in HYP mode (virt with virtualization=on) to see what the image's
@ HYP stub does there: it puts stray values into the registers hyp_mode_setup must set,
@ calls it, drops to SVC and calls the stub's services, records every value along the way
@ and reports them as one line of name=value pairs through semihosting, then ends QEMU.
@ Linked at the address QEMU's loader puts a raw image on virt (RAM + 0x10000) and with the
@ stub object as the image assembles it.

#include "head_macros.inc"
#include "register_pattern.inc"

        .arch   armv7ve

        .equ    SEMIHOSTING_SVC, 0x123456
        .equ    SYS_WRITE0, 0x04
        .equ    SYS_EXIT, 0x18
        .equ    APPLICATION_EXIT, 0x20026
        .equ    UNKNOWN_SERVICE, 2
        .equ    STRAY_VPIDR, 0x12345678
        .equ    STRAY_VMPIDR, 0x80000abc
        .equ    STRAY_HCR, 0x00082000           @ TSC, TWI: trap SMC and WFI
        .equ    STRAY_HSTR, 0x00008000          @ trap PL1 accesses to c15
        .equ    STRAY_HCPTR, 0x00100000         @ TTA: trap trace registers
        .equ    STRAY_HSCTLR_BITS, SCTLR_I
        .equ    STRAY_SCTLR_SET, SCTLR_ITD | SCTLR_SED | SCTLR_WXN | SCTLR_UWXN

@ The record, one word a field, in the order of the report.
#define FIELDS(X)                                                                         \
        X(id_pfr1) X(midr) X(mpidr)                                                       \
        X(vpidr_before) X(vmpidr_before) X(hdcr_before) X(sctlr_before)                   \
        X(icc_hsre_before) X(ich_hcr_before)                                              \
        X(hcr_before) X(hcptr_before) X(hstr_before) X(hsctlr_before)                     \
        X(hvbar) X(hcr) X(hcptr) X(hstr) X(hsctlr) X(hdcr) X(sctlr) X(vpidr) X(vmpidr)    \
        X(icc_hsre) X(ich_hcr)                                                            \
        X(hcr_zero) X(hcptr_zero) X(hstr_zero) X(hsctlr_zero)                             \
        X(setup_r0) X(setup_r1) X(setup_r2) X(setup_r3) X(setup_r5) X(setup_r6)           \
        X(setup_r8) X(setup_r9) X(setup_r10) X(setup_r11) X(setup_r12)                    \
        X(svc_midr) X(svc_mpidr)                                                          \
        X(bad_r0) X(bad_r1) X(bad_r2) X(bad_r3) X(bad_r4) X(bad_r5) X(bad_r6) X(bad_r7)   \
        X(bad_r8) X(bad_r9) X(bad_r10) X(bad_r11) X(bad_r12)                              \
        X(set_r0) X(set_r1) X(set_base) X(jump_mode) X(jump_hvbar)
        .set    field_count, 0
#define FIELD_OFFSET(name) .equ F_##name, field_count * 4; .set field_count, field_count + 1;
FIELDS(FIELD_OFFSET)

@ field = the system register (r0 changes); r10 points at the record.
        .macro  record_register field, coproc, opc1, crn, crm, opc2
        ldcopr  r0, \coproc, \opc1, \crn, \crm, \opc2
        str     r0, [r10, #F_\field]
        .endm

@ field = what the system register reads as after a write of 0; its value is put back
@ (r0, r1 and r3 change).
        .macro  record_zero_reading field, coproc, opc1, crn, crm, opc2
        ldcopr  r3, \coproc, \opc1, \crn, \crm, \opc2
        mov     r0, #0
        stcopr  r0, \coproc, \opc1, \crn, \crm, \opc2
        ldcopr  r1, \coproc, \opc1, \crn, \crm, \opc2
        str     r1, [r10, #F_\field]
        stcopr  r3, \coproc, \opc1, \crn, \crm, \opc2
        .endm

        .section .text.entry, "ax"
        .global probe_entry
probe_entry:
        ldr     r10, =record
        record_register id_pfr1, ID_PFR1
        record_register midr, MIDR
        record_register mpidr, MPIDR

        @ Stray values where hyp_mode_setup must leave its own.
        ldr     r0, =STRAY_VPIDR
        stcopr  r0, VPIDR
        ldr     r0, =STRAY_VMPIDR
        stcopr  r0, VMPIDR
        mvn     r0, #0
        stcopr  r0, HDCR
        ldcopr  r0, SCTLR
        orr     r0, r0, #(STRAY_SCTLR_SET & 0xff00)
        orr     r0, r0, #(STRAY_SCTLR_SET & 0xff)
        orr     r0, r0, #(STRAY_SCTLR_SET & 0xff0000)
        bic     r0, r0, #SCTLR_CP15BEN
        stcopr  r0, SCTLR
        ldr     r0, =STRAY_HCR
        stcopr  r0, HCR
        ldr     r0, =STRAY_HSTR
        stcopr  r0, HSTR
        ldr     r0, =STRAY_HCPTR
        stcopr  r0, HCPTR
        ldcopr  r0, HSCTLR
        orr     r0, r0, #STRAY_HSCTLR_BITS
        stcopr  r0, HSCTLR
        mov     r0, #0
        mov     r1, #0
        ldr     r2, [r10, #F_id_pfr1]
        tst     r2, #ID_PFR1_GIC_SYSREGS
        beq     1f
        mov     r0, #ICC_HSRE_SRE               @ its enable bit clear
        stcopr  r0, ICC_HSRE
        isb
        ldcopr  r0, ICC_HSRE
        mov     r1, #1                          @ En
        stcopr  r1, ICH_HCR
        ldcopr  r1, ICH_HCR
1:      str     r0, [r10, #F_icc_hsre_before]
        str     r1, [r10, #F_ich_hcr_before]
        record_register vpidr_before, VPIDR
        record_register vmpidr_before, VMPIDR
        record_register hdcr_before, HDCR
        record_register sctlr_before, SCTLR
        record_register hcr_before, HCR
        record_register hcptr_before, HCPTR
        record_register hstr_before, HSTR
        record_register hsctlr_before, HSCTLR

        @ Every register but r4 and r7 must come back as it went in.
        add     sp, r10, #F_setup_r0
        fill_registers
        bl      hyp_mode_setup
        stmia   sp, {r0-r3, r5, r6, r8-r12}
        ldr     r10, =record

        record_register hvbar, HVBAR
        record_register hcr, HCR
        record_register hcptr, HCPTR
        record_register hstr, HSTR
        record_register hsctlr, HSCTLR
        record_register hdcr, HDCR
        record_register sctlr, SCTLR
        record_register vpidr, VPIDR
        record_register vmpidr, VMPIDR
        mov     r0, #0
        mov     r1, #0
        ldr     r2, [r10, #F_id_pfr1]
        tst     r2, #ID_PFR1_GIC_SYSREGS
        beq     2f
        ldcopr  r0, ICC_HSRE
        ldcopr  r1, ICH_HCR
2:      str     r0, [r10, #F_icc_hsre]
        str     r1, [r10, #F_ich_hcr]

        @ What these registers read as after a write of 0 (some bits may read as one).
        record_zero_reading hsctlr_zero, HSCTLR
        record_zero_reading hcptr_zero, HCPTR
        record_zero_reading hcr_zero, HCR
        record_zero_reading hstr_zero, HSTR

        @ To SVC, as the boot head goes, and there the identification the kernel sees.
        drop_from_hyp_to_svc r0
        .arch   armv7ve
        record_register svc_midr, MIDR
        record_register svc_mpidr, MPIDR

        @ An unknown service: its result, and every other register as it was.
        add     sp, r10, #F_bad_r0
        fill_registers
        mov     r0, #UNKNOWN_SERVICE
        hvc     #0
        stmia   sp, {r0-r12}
        ldr     r10, =record

        @ Service 0 makes the probe's own vectors the base; service 1 then goes through
        @ them into HYP mode at jumped.
        adr     r0, probe_vectors
        str     r0, [r10, #F_set_base]
        bl      hyp_call_set_hvbar
        str     r0, [r10, #F_set_r0]
        str     r1, [r10, #F_set_r1]
        adr     r0, jumped
        bl      hyp_call_jump
        b       .

jumped:
        ldr     r10, =record
        mrs     r0, cpsr
        and     r0, r0, #PSR_MODE_MASK
        str     r0, [r10, #F_jump_mode]
        record_register jump_hvbar, HVBAR
        bl      report
        mov     r0, #SYS_EXIT
        ldr     r1, =APPLICATION_EXIT
        svc     #SEMIHOSTING_SVC
        b       .

@ "hyp-probe:" and name=value for every field, in hexadecimal.
report:
        mov     r12, lr
        ldr     r9, =line
        adr     r0, probe_title
        bl      append
        ldr     r10, =record
        adr     r8, field_names
        mov     r7, #field_count
1:      mov     r0, #' '
        strb    r0, [r9], #1
        mov     r0, r8
        bl      append
        mov     r8, r0
        mov     r0, #'='
        strb    r0, [r9], #1
        ldr     r1, [r10], #4
        mov     r2, #8
2:      mov     r0, r1, lsr #28
        cmp     r0, #10
        addlo   r0, r0, #'0'
        addhs   r0, r0, #('a' - 10)
        strb    r0, [r9], #1
        mov     r1, r1, lsl #4
        subs    r2, r2, #1
        bne     2b
        subs    r7, r7, #1
        bne     1b
        mov     r0, #'\n'
        strb    r0, [r9], #1
        mov     r0, #0
        strb    r0, [r9]
        mov     r0, #SYS_WRITE0
        ldr     r1, =line
        svc     #SEMIHOSTING_SVC
        mov     pc, r12

@ Copies the string at r0 to r9 without its NUL; r0 ends past the NUL, r9 past the copy.
append:
        ldrb    r1, [r0], #1
        cmp     r1, #0
        strbne  r1, [r9], #1
        bne     append
        mov     pc, lr

        .ltorg
probe_title:
        .asciz  "hyp-probe:"
#define FIELD_NAME(name) .asciz #name;
field_names:
        FIELDS(FIELD_NAME)

@ Only slot 5 leads on, to the stub's handler.
        .balign 32
probe_vectors:
        .rept   5
        b       .
        .endr
        b       hyp_call_handler
        b       .
        b       .

        .bss
        .balign 4
record:
        .space  field_count * 4
line:
        .space  2048

        .section .note.GNU-stack, "", %progbits
