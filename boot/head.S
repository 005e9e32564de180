@ The boot head, entered from the image's first bytes: it brings the processor into SVC
@ mode, finds RAM, turns the caches on, moves the image out of the kernel's way when it
@ must, prepares the decompression side and enters the decompressed kernel.
@
@ Values kept in registers from the entry to the kernel (the routines called keep them):
@   r4  kernel_address, bit 0 set while the caches are not on yet (CACHES_NOT_ON)
@   r6  relocation offset across the clean before the jump into the copy
@   r7  machine_number
@   r8  boot_data
@   sp  stack_top of the running image
@   SPSR of the current mode: boot_mode_record (only its mode field is read)
@ The cache routines may change r0-r3, r5, r9-r12 and lr; hyp_mode_setup changes only r4
@ and r7, so it is called before they are set.

#include "head_macros.inc"

        .section .text.boot_head, "ax"

@ Semihosting: the A32 call and its "enter supervisor mode" operation.
        .equ    SEMIHOSTING_SVC, 0x123456
        .equ    SEMIHOSTING_ENTER_SVC, 0x17

routine boot_entry
        mrs     r9, cpsr                        @ the mode the loader started us in
        bl      hyp_mode_setup                  @ keeps r1 and r2: still the loader's
        mov     r7, r1
        mov     r8, r2

        tst     r9, #PSR_MODE_LOW_BITS
        bne     1f
        mov     r0, #SEMIHOSTING_ENTER_SVC      @ user mode cannot change its mode itself
        svc     #SEMIHOSTING_SVC
1:
        mrs     r0, cpsr
        and     r1, r0, #PSR_MODE_MASK
        cmp     r1, #PSR_MODE_HYP
        bne     2f
        drop_from_hyp_to_svc r0
        b       3f
2:      bic     r0, r0, #PSR_MODE_MASK
        orr     r0, r0, #(PSR_MODE_SVC | PSR_I | PSR_F)
        msr     cpsr_c, r0
3:      msr     spsr_cxsf, r9                   @ boot_mode_record

        @ The memory-start check calls libfdt, which finds its stack guard through the GOT
        @ word behind rebase_table: rebase the table for the call only, so that a move
        @ still copies the stored link-time values.
        adr     r0, head_stack_top
        ldr     sp, [r0]
        add     sp, sp, r0
        bl      head_load_offset
        mov     r9, r0
        bl      add_to_rebase_table
        adr     r0, boot_entry
        and     r0, r0, #RAM_MASK               @ candidate
        mov     r1, r8
        bl      validate_memory_start
        add     r4, r0, #KERNEL_OFFSET
        rsb     r0, r9, #0
        bl      add_to_rebase_table

        @ Caches on now, unless the page table below the kernel could lie on the image,
        @ its stack or its heap: the test's position p is that of check_placement.
        adr     r0, check_placement
        cmp     r0, r4
        bhs     4f                              @ kernel_address <= p
        ldr     r1, early_cache_headroom
        sub     r1, r1, #EARLY_CACHE_SLACK
        adds    r1, r1, r0                      @ bss_end + 1 MiB + 16 KiB - 8
        mvncs   r1, #0                          @ past 4 GiB: above every kernel_address
        cmp     r4, r1
        orrlo   r4, r4, #CACHES_NOT_ON
        blo     check_placement
4:      bl      turn_caches_on
        @ and on into check_placement
end_routine boot_entry

@ Also the restart point inside a moved copy.
routine check_placement
        adr     r0, head_stack_top
        ldr     sp, [r0]
        add     sp, sp, r0
        ldr     r9, [r0, #(head_loaded_end - head_stack_top)]
        add     r9, r9, r0                      @ load_end
        bl      read_inflated_size
        mov     r10, r0

        @ Every sum below is checked for a carry: an end at or past 4 GiB is no address.
        @ A damaged size word makes the kernel's end, with its zero-initialised area,
        @ pass 4 GiB: halt before anything is written.
        ldr     r1, head_kernel_bss_size
        adds    r2, r4, r10
        addscc  r2, r2, r1
        bcs     kernel_past_4gib

        adds    r1, sp, #NO_MOVE_HEADROOM       @ past 4 GiB: above any kernel_address
        bcs     5f
        cmp     r4, r1
        bhs     fixup_and_decompress            @ heap and page table fit below the kernel
5:      add     r1, r4, r10
        adr     r2, fixup_and_decompress
        cmp     r1, r2
        bls     fixup_and_decompress            @ the kernel ends below all code that still runs

        @ Move the image to a copy above the kernel's end; the copy up to the end of its
        @ heap must lie below 4 GiB too.
        adds    r1, r1, #RELOCATION_GAP
        bcs     kernel_past_4gib
        bic     r1, r1, #(RELOCATION_TARGET_ALIGN - 1)  @ target; drops the mark too
        adr     r11, check_placement
        bic     r11, r11, #(COPY_ALIGN - 1)     @ copy start
        sub     r6, r1, r11                     @ relocation offset
        adds    r2, sp, r6                      @ stack_top of the copy
        addscc  r2, r2, #BOOT_HEAP_SIZE
        bcs     kernel_past_4gib

        mrs     r0, spsr
        and     r0, r0, #PSR_MODE_MASK
        cmp     r0, #PSR_MODE_HYP
        bne     6f
        adr_far r0, hyp_vector_table            @ the stub's vectors follow the image
        add     r0, r0, r6
        bl      hyp_call_set_hvbar
6:
        @ Top down, eight words a step: the copy may overlap the source from above. sp is
        @ the source pointer; check_placement sets it again in the copy.
        add     r9, r9, #(COPY_ALIGN - 1)
        bic     sp, r9, #(COPY_ALIGN - 1)       @ copy end
        add     r12, sp, r6
        mov     lr, r11
7:      ldmdb   sp!, {r0-r3, r5, r9-r11}
        stmdb   r12!, {r0-r3, r5, r9-r11}
        cmp     sp, lr
        bhi     7b

        add     r0, lr, r6                      @ target
        adr     r2, head_stack_top
        ldr     r1, [r2]
        add     r1, r1, r2
        add     r1, r1, r6                      @ stack_top of the copy
        bl      clean_caches_range
        adr     r0, check_placement
        add     pc, r0, r6
end_routine check_placement

@ The halt of a kernel that would end past 4 GiB; sp is stack_top.
routine kernel_past_4gib
        adr_far r0, kernel_past_4gib_message
        bl      halt_with_message
end_routine kernel_past_4gib

routine fixup_and_decompress
        bl      head_load_offset
        cmp     r0, #0
        blne    add_to_rebase_table
        adr     r1, head_bss_start
        ldmia   r1, {r2, r3}
        add     r2, r2, r0
        add     r3, r3, r0                      @ bss bounds where the image runs
        mov     r0, #0
        mov     r1, #0
        mov     r5, #0
        mov     r12, #0
1:      cmp     r2, r3
        stmialo r2!, {r0, r1, r5, r12}          @ may run up to 12 bytes into the unused stack
        blo     1b

        tst     r4, #CACHES_NOT_ON
        bicne   r4, r4, #CACHES_NOT_ON
        blne    turn_caches_on

        mov     r0, r4
        adr     r2, head_stack_top
        ldr     r1, [r2]
        add     r1, r1, r2                      @ heap start: stack_top
        add     r2, r1, #BOOT_HEAP_SIZE
        mov     r3, r7
        bl      decompress_image

        bl      read_inflated_size
        add     r1, r4, r0
        mov     r0, r4
        bl      clean_caches_range
        bl      turn_caches_off

        mrs     r0, spsr
        and     r0, r0, #PSR_MODE_MASK
        cmp     r0, #PSR_MODE_HYP
        bne     jump_to_kernel
        @ Entered in HYP: enter the kernel in HYP through the hand-over vectors. From SVC
        @ the stub installs them and the HVC then traps to their slot 5; already in HYP
        @ the HVC of hyp_call_set_hvbar lands in their slot 2.
        adr_far r0, hyp_handover_vectors
        bl      hyp_call_set_hvbar
        hyp_code_begin
        hvc     #0
        hyp_code_end
8:      b       8b
end_routine fixup_and_decompress

@ r0 = load offset: where the image runs minus where it was linked. Changes r1.
routine head_load_offset
        adr     r1, head_link_address
        ldr     r0, [r1]
        sub     r0, r1, r0
        mov     pc, lr
end_routine head_load_offset

@ Adds r0 to every word of the rebase table and the GOT word behind it. Keeps r0;
@ changes r1-r3 and r12.
routine add_to_rebase_table
        adr     r1, head_link_address
        ldr     r2, [r1]
        sub     r12, r1, r2                     @ load offset
        ldr     r2, [r1, #(head_table_start - head_link_address)]
        ldr     r3, [r1, #(head_table_end - head_link_address)]
        add     r2, r2, r12
        add     r3, r3, r12
9:      cmp     r2, r3
        ldrlo   r1, [r2]
        addlo   r1, r1, r0
        strlo   r1, [r2], #4
        blo     9b
        mov     pc, lr
end_routine add_to_rebase_table

@ r0 = inflated_size_word, read a byte at a time (it is not aligned). Changes r1, r2.
routine read_inflated_size
        adr     r1, head_size_word
        ldr     r0, [r1]
        add     r1, r1, r0
        ldrb    r0, [r1]
        ldrb    r2, [r1, #1]
        orr     r0, r0, r2, lsl #8
        ldrb    r2, [r1, #2]
        orr     r0, r0, r2, lsl #16
        ldrb    r2, [r1, #3]
        orr     r0, r0, r2, lsl #24
        mov     pc, lr
end_routine read_inflated_size

@ The head's own layout words, read relative to the program counter; the head cannot use
@ rebase_table before it has rebased it.
        .balign 4
        .global head_layout_words, head_layout_words_end
head_layout_words:
head_link_address:
        .word   head_link_address               @ its run-time address minus this is the load offset
head_bss_start:
        .word   load_end
head_bss_end:
        .word   bss_end
head_table_start:
        .word   rebase_table
head_table_end:
        .word   rebase_table_end
head_stack_top:
        .word   stack_top - head_stack_top
head_loaded_end:
        .word   load_end - head_stack_top
early_cache_headroom:
        .word   bss_end - check_placement + EARLY_CACHE_REACH
head_size_word:
        .word   inflated_size_word - head_size_word
head_kernel_bss_size:
        .word   kernel_bss_size                 @ KLSZ value 2: a number, not an address
head_layout_words_end:

        .section .rodata.head_messages, "a"
kernel_past_4gib_message:
        .asciz  "Kernel image does not fit below 4 GiB: damaged size word?"
