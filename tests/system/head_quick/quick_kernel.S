/* A throwaway kernel for the head's quick boots: checks r0 = 0, that its own filler
 * arrived intact and that the MMU and data cache are off, reports the mode it was entered
 * in through semihosting and exits.
 * FILLER_WORDS (a define) sets its size. */
	.syntax unified
	.arm
	.section .text, "ax"

	.equ SYS_WRITE0, 0x04
	.equ SYS_EXIT, 0x18
	.equ EXIT_APPLICATION, 0x20026
	.equ SEMIHOSTING_SVC, 0x123456
	.equ MODE_MASK, 0x1f
	.equ MODE_SVC, 0x13
	.equ MODE_HYP, 0x1a
	.equ SCTLR_M, 0x1
	.equ SCTLR_C, 0x4
	.equ FILLER_STEP, 2654435761	@ word i of the filler holds i times this

#ifndef FILLER_WORDS
	.equ FILLER_WORDS, 16
#endif

	.global kernel_entry
kernel_entry:
	adr r1, r0_not_zero
	cmp r0, #0
	bne report
	adr r1, filler_damaged
	adr r2, filler
	ldr r3, =FILLER_STEP
	mov r4, #0			@ expected word
	ldr r5, =FILLER_WORDS
1:	ldr r6, [r2], #4
	cmp r6, r4
	bne report
	add r4, r4, r3
	subs r5, r5, #1
	bne 1b
	adr r1, mmu_or_cache_on
	mrc p15, 0, r2, c1, c0, 0	@ SCTLR
	mrs r0, cpsr
	and r0, r0, #MODE_MASK
	cmp r0, #MODE_HYP
	mrceq p15, 4, r3, c1, c0, 0	@ HSCTLR
	orreq r2, r2, r3
	tst r2, #(SCTLR_M | SCTLR_C)
	bne report
	adr r1, entered_other
	cmp r0, #MODE_SVC
	adreq r1, entered_svc
	cmp r0, #MODE_HYP
	adreq r1, entered_hyp
report:
	mov r0, #SYS_WRITE0
	svc #SEMIHOSTING_SVC
	mov r0, #SYS_EXIT
	ldr r1, =EXIT_APPLICATION
	svc #SEMIHOSTING_SVC
2:	b 2b
	.ltorg

r0_not_zero:	.asciz "quick kernel: r0 not 0\n"
filler_damaged:	.asciz "quick kernel: filler damaged\n"
mmu_or_cache_on:	.asciz "quick kernel: MMU or data cache on\n"
entered_svc:	.asciz "quick kernel: entered in svc\n"
entered_hyp:	.asciz "quick kernel: entered in hyp\n"
entered_other:	.asciz "quick kernel: entered in another mode\n"

	.balign 4
filler:
	.set word, 0
	.rept FILLER_WORDS
	.word word
	.set word, (word + FILLER_STEP) & 0xffffffff
	.endr
