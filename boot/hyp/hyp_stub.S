@ The hypervisor stub: when the image is started in HYP mode, the head works in SVC and
@ leaves this behind so it can still reach HYP at the end and hand the kernel HYP
@ mode. It has no data; every address it installs is formed from the running pc, so
@ it works in the moved copy as well.

#include "asm_macros.inc"

        .section .text.hyp_stub, "ax", %progbits

        .equ    HYP_CALL_SET_HVBAR, 0
        .equ    HYP_CALL_JUMP, 1
        .equ    BAD_HYP_CALL_RESULT, 0x0badca11

@ Installs the stub and clears HYP's traps, MMU and caches when running in HYP mode;
@ elsewhere returns at once with nothing changed. Uses r4 and r7 only: every other
@ register (r1 and r2 still carry the boot loader's values) is kept.
routine hyp_mode_setup
        mrs     r7, cpsr
        and     r7, r7, #PSR_MODE_MASK
        teq     r7, #PSR_MODE_HYP
        movne   pc, lr
        @ From here the processor has the virtualization extensions.
        hyp_code_begin
        adr     r7, hyp_vector_table
        stcopr  r7, HVBAR
        mov     r7, #0
        stcopr  r7, HCR                         @ no traps, no stage 2
        stcopr  r7, HCPTR
        stcopr  r7, HSTR
        stcopr  r7, HSCTLR                      @ HYP MMU and caches off
        ldcopr  r7, HDCR                        @ keep only HPMN
        and     r7, r7, #HDCR_HPMN_MASK
        stcopr  r7, HDCR
        ldcopr  r7, SCTLR                       @ of the PL1 modes
        orr     r7, r7, #SCTLR_CP15BEN
        bic     r7, r7, #(SCTLR_ITD | SCTLR_SED)
        bic     r7, r7, #(SCTLR_WXN | SCTLR_UWXN)
        stcopr  r7, SCTLR
        ldcopr  r7, MIDR
        stcopr  r7, VPIDR
        ldcopr  r7, MPIDR
        stcopr  r7, VMPIDR
        @ A GICv3 system-register interface: let HYP and the kernel use it.
        ldcopr  r7, ID_PFR1
        tst     r7, #ID_PFR1_GIC_SYSREGS
        beq     1f
        ldcopr  r7, ICC_HSRE
        orr     r7, r7, #(ICC_HSRE_SRE | ICC_HSRE_ENABLE)
        stcopr  r7, ICC_HSRE
        isb
        ldcopr  r7, ICC_HSRE
        tst     r7, #ICC_HSRE_SRE
        movne   r7, #0
        stcoprne r7, ICH_HCR
1:      mov     pc, lr
        hyp_code_end
end_routine hyp_mode_setup

@ r0 = base. From SVC with the stub installed: HVBAR = base; returns r0 = 0 and
@ r1 = base, every other register kept. Issued in HYP mode, the HVC is taken through
@ slot 2 of the current vector table instead.
cpu_routine hyp_call_set_hvbar, armv7ve
        mov     r1, r0
        mov     r0, #HYP_CALL_SET_HVBAR
        hvc     #0
        mov     pc, lr
end_routine hyp_call_set_hvbar

@ r0 = address: continues there in HYP mode and does not return.
cpu_routine hyp_call_jump, armv7ve
        mov     r1, r0
        mov     r0, #HYP_CALL_JUMP
        hvc     #0
        b       .
end_routine hyp_call_jump

@ Only an HVC from SVC reaches slot 5 while HCR, HCPTR, HSTR and HDCR are clear;
@ anything else taken to HYP stops in its slot.
vector_table hyp_vector_table
        b       .                               @ not used
        b       .                               @ undefined instruction
        b       .                               @ HVC in HYP mode
        b       .                               @ prefetch abort
        b       .                               @ data abort
        b       hyp_call_handler                @ HYP trap: HVC from SVC
        b       .                               @ IRQ
        b       .                               @ FIQ
end_vector_table hyp_vector_table

@ r0 = service, r1 = argument; the result goes back in r0 and every other register
@ is as the caller left it (the flags come back with the SPSR).
cpu_routine hyp_call_handler, armv7ve
        teq     r0, #HYP_CALL_SET_HVBAR
        stcopreq r1, HVBAR
        moveq   r0, #0
        beq     1f
        teq     r0, #HYP_CALL_JUMP
        moveq   pc, r1
        movw    r0, #(BAD_HYP_CALL_RESULT & 0xFFFF)
        movt    r0, #(BAD_HYP_CALL_RESULT >> 16)
1:      eret
end_routine hyp_call_handler
