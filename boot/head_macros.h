/* Assembler macros shared by the boot head's files. */
#pragma once

/* The architecture baseline this file is assembled for, to return to after code that
 * needs a later architecture and runs only where that architecture is present. */
#if defined(__ARM_ARCH_7A__)
#define PELKO_BASELINE_ARCH armv7-a
#elif defined(__ARM_ARCH_5TE__)
#define PELKO_BASELINE_ARCH armv5te
#elif defined(__ARM_ARCH_4T__)
#define PELKO_BASELINE_ARCH armv4t
#elif defined(__ARM_ARCH_4__)
#define PELKO_BASELINE_ARCH armv4
#else
#error "unknown architecture baseline"
#endif

#ifdef __ASSEMBLER__
/* Code between these two runs only in HYP mode, so the processor has the virtualization
 * extensions; everything else stays within the baseline. */
	.macro hyp_code_begin
	.arch armv7ve
	.endm
	.macro hyp_code_end
	.arch PELKO_BASELINE_ARCH
	.endm

/* reg = run-time address of sym, which may lie in another section: the distance is
 * stored next to the code and added to the program counter. */
	.macro adr_far reg, sym
	ldr \reg, 9998f
9997:	add \reg, pc, \reg
	b 9999f
9998:	.word \sym - (9997b + 8)
9999:
	.endm

/* Leave HYP mode for SVC with IRQ, FIQ and asynchronous aborts masked, continuing at the
 * next instruction; tmp is changed. Only for code running in HYP mode. */
	.macro drop_from_hyp_to_svc tmp
	hyp_code_begin
	mrs \tmp, cpsr
	bic \tmp, \tmp, #PSR_MODE_MASK
	orr \tmp, \tmp, #(PSR_MODE_SVC | PSR_I | PSR_F)
	orr \tmp, \tmp, #PSR_A
	msr spsr_cxsf, \tmp		@ SPSR_hyp: the current mode's
	adr \tmp, 9996f
	msr elr_hyp, \tmp
	eret
9996:
	hyp_code_end
	.endm
#endif
