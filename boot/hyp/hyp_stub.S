@ The hypervisor stub: when the image is started in HYP mode, the head works in SVC and
@ leaves this behind so it can still reach HYP at the end and hand the kernel HYP
@ mode. It has no data; every address it installs is formed from the running pc, so
@ it works in the moved copy as well.

#include "a32_routine.inc"

        .section .text.hyp_stub, "ax", %progbits

        .equ    MODE_MASK, 0x1f
        .equ    MODE_HYP, 0x1a

        .equ    HYP_CALL_SET_HVBAR, 0
        .equ    HYP_CALL_JUMP, 1
        .equ    BAD_HYP_CALL_RESULT, 0x0badca11

        .equ    HDCR_HPMN_MASK, 0x1f
        .equ    SCTLR_CP15BEN, 1 << 5
        .equ    SCTLR_ITD, 1 << 7
        .equ    SCTLR_SED, 1 << 8
        .equ    SCTLR_WXN, 1 << 19
        .equ    SCTLR_UWXN, 1 << 20
        .equ    ID_PFR1_GIC_SYSREGS, 0xF0000000
        .equ    ICC_HSRE_SRE, 1 << 0
        .equ    ICC_HSRE_ENABLE, 1 << 3

@ Installs the stub and clears HYP's traps, MMU and caches when running in HYP mode;
@ elsewhere returns at once with nothing changed. Uses r4 and r7 only: every other
@ register (r1 and r2 still carry the boot loader's values) is kept.
routine hyp_mode_setup
        mrs     r7, cpsr
        and     r7, r7, #MODE_MASK
        teq     r7, #MODE_HYP
        movne   pc, lr
        @ From here the processor has the virtualization extensions.
        .arch   armv7-a
        .arch_extension virt
        adr     r7, .Lhyp_vectors
        mcr     p15, 4, r7, c12, c0, 0          @ HVBAR
        mov     r7, #0
        mcr     p15, 4, r7, c1, c1, 0           @ HCR: no traps, no stage 2
        mcr     p15, 4, r7, c1, c1, 2           @ HCPTR
        mcr     p15, 4, r7, c1, c1, 3           @ HSTR
        mcr     p15, 4, r7, c1, c0, 0           @ HSCTLR: HYP MMU and caches off
        mrc     p15, 4, r7, c1, c1, 1           @ HDCR: keep only HPMN
        and     r7, r7, #HDCR_HPMN_MASK
        mcr     p15, 4, r7, c1, c1, 1
        mrc     p15, 0, r7, c1, c0, 0           @ SCTLR of the PL1 modes
        orr     r7, r7, #SCTLR_CP15BEN
        bic     r7, r7, #(SCTLR_ITD | SCTLR_SED)
        bic     r7, r7, #(SCTLR_WXN | SCTLR_UWXN)
        mcr     p15, 0, r7, c1, c0, 0
        mrc     p15, 0, r7, c0, c0, 0           @ MIDR
        mcr     p15, 4, r7, c0, c0, 0           @ VPIDR
        mrc     p15, 0, r7, c0, c0, 5           @ MPIDR
        mcr     p15, 4, r7, c0, c0, 5           @ VMPIDR
        @ A GICv3 system-register interface: let HYP and the kernel use it.
        mrc     p15, 0, r7, c0, c1, 1           @ ID_PFR1
        tst     r7, #ID_PFR1_GIC_SYSREGS
        beq     1f
        mrc     p15, 4, r7, c12, c9, 5          @ ICC_HSRE
        orr     r7, r7, #(ICC_HSRE_SRE | ICC_HSRE_ENABLE)
        mcr     p15, 4, r7, c12, c9, 5
        isb
        mrc     p15, 4, r7, c12, c9, 5
        tst     r7, #ICC_HSRE_SRE
        movne   r7, #0
        mcrne   p15, 4, r7, c12, c11, 0         @ ICH_HCR
1:      mov     pc, lr
end_routine hyp_mode_setup

@ r0 = base. From SVC with the stub installed: HVBAR = base; returns r0 = 0 and
@ r1 = base, every other register kept. Issued in HYP mode, the HVC is taken through
@ slot 2 of the current vector table instead.
cpu_routine hyp_call_set_hvbar, armv7-a
        .arch_extension virt
        mov     r1, r0
        mov     r0, #HYP_CALL_SET_HVBAR
        hvc     #0
        mov     pc, lr
end_routine hyp_call_set_hvbar

@ r0 = address: continues there in HYP mode and does not return.
cpu_routine hyp_call_jump, armv7-a
        .arch_extension virt
        mov     r1, r0
        mov     r0, #HYP_CALL_JUMP
        hvc     #0
        b       .
end_routine hyp_call_jump

@ Only an HVC from SVC reaches slot 5 while HCR, HCPTR, HSTR and HDCR are clear;
@ anything else taken to HYP stops in its slot.
        .balign 32
        .global hyp_vector_table
        .hidden hyp_vector_table
        .type   hyp_vector_table, %function
hyp_vector_table:
.Lhyp_vectors:
        b       .                               @ not used
        b       .                               @ undefined instruction
        b       .                               @ HVC in HYP mode
        b       .                               @ prefetch abort
        b       .                               @ data abort
        b       hyp_call_handler                @ HYP trap: HVC from SVC
        b       .                               @ IRQ
        b       .                               @ FIQ
        .size   hyp_vector_table, . - hyp_vector_table

@ r0 = service, r1 = argument; the result goes back in r0 and every other register
@ is as the caller left it (the flags come back with the SPSR).
cpu_routine hyp_call_handler, armv7-a
        .arch_extension virt
        teq     r0, #HYP_CALL_SET_HVBAR
        mcreq   p15, 4, r1, c12, c0, 0          @ HVBAR
        moveq   r0, #0
        beq     1f
        teq     r0, #HYP_CALL_JUMP
        moveq   pc, r1
        movw    r0, #(BAD_HYP_CALL_RESULT & 0xFFFF)
        movt    r0, #(BAD_HYP_CALL_RESULT >> 16)
1:      eret
end_routine hyp_call_handler
