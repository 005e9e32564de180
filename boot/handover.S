@ The head's hand-over stretch: the HYP vectors that enter the kernel in HYP mode, the
@ kernel entry itself, and the entry from the UEFI side after it has left boot services.
@ The UEFI path cleans this stretch, from dispatch_cache_op to its end, as one range.

#include "head_macros.inc"

        .section .text.handover, "ax"

vector_table hyp_handover_vectors
        b       .                               @ not used
        b       .                               @ undefined instruction
        b       jump_to_kernel_from_hyp         @ HVC issued in HYP mode
        b       .                               @ prefetch abort
        b       .                               @ data abort
        b       jump_to_kernel                  @ HYP trap: the HVC from SVC
        b       .                               @ IRQ
        b       .                               @ FIQ
end_vector_table hyp_handover_vectors

@ r0 = 0, r1 = machine_number, r2 = boot_data, in the state and mode we are in.
routine jump_to_kernel
        mov     r0, #0
        mov     r1, r7
        mov     r2, r8
        mov     pc, r4
end_routine jump_to_kernel

routine jump_to_kernel_from_hyp
        hyp_code_begin
        ldcopr  r0, HSCTLR
        bic     r0, r0, #SCTLR_MC
        stcopr  r0, HSCTLR
        isb
        hyp_code_end
        b       jump_to_kernel
end_routine jump_to_kernel_from_hyp

@ r0 = image_addr (where the kernel goes), r1 = boot_tree, r2 = its size in bytes.
@ Never returns. The tree size is kept in r6, which this path needs for nothing else.
routine uefi_handover_entry
        mov     r4, r0
        mov     r8, r1
        mov     r6, r2
        adr_far r0, dispatch_cache_op
        adr     r1, handover_end
        bl      clean_caches_range

        mrs     r0, cpsr
        msr     spsr_cxsf, r0                   @ boot_mode_record
        and     r1, r0, #PSR_MODE_MASK
        cmp     r1, #PSR_MODE_HYP
        bne     3f

        hyp_code_begin
        ldcopr  r1, HSCTLR
        tst     r1, #SCTLR_M
        beq     2f
        @ The firmware's HYP mapping stays on until jump_to_kernel_from_hyp.
        bic     r1, r1, #HSCTLR_TE              @ HYP exceptions in ARM state
        stcopr  r1, HSCTLR
        adr     r1, hyp_handover_vectors
        stcopr  r1, HVBAR
        isb
        b       4f
2:      mov     r9, r4                          @ hyp_mode_setup changes r4 and r7
        bl      hyp_mode_setup
        hyp_code_end
        drop_from_hyp_to_svc r0
        mov     r0, #PSR_MODE_HYP
        msr     spsr_cxsf, r0                   @ boot_mode_record: entered in HYP
        orr     r4, r9, #CACHES_NOT_ON
        b       4f

3:      ldcopr  r1, SCTLR
        tst     r1, #SCTLR_M
        orreq   r4, r4, #CACHES_NOT_ON          @ the head turns its own mapping on later

4:      mov     r0, r8
        add     r1, r8, r6
        bl      clean_caches_range
        ldr     r0, handover_stack_top
        adr     r1, handover_stack_top
        add     sp, r0, r1
        mov     r7, #UEFI_MACHINE_NUMBER
        b       fixup_and_decompress
end_routine uefi_handover_entry

handover_stack_top:
        .word   stack_top - handover_stack_top
        .global handover_end
handover_end:
