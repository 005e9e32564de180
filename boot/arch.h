/* The processor's names: program-status fields, the system-register bits the boot code
 * sets and tests, and, for the assembly, one name per system-register access, used through
 * ldcopr and stcopr (asm_macros.inc):
 *     ldcopr r0, SCTLR        @ r0 = SCTLR
 *     stcopr r0, ICIALLU      @ invalidate the instruction cache (r0 is not read)
 * Where two processors give one encoding different meanings, each meaning has its name
 * (TTBR0 and PU_DCACHEABLE are both c2, c0, 0). */
#pragma once

#include "unsigned_literal.h"

/* Program status register. The mode field's two low bits are both 0 only in user mode. */
#define PSR_MODE_MASK U(0x1f)
#define PSR_MODE_LOW_BITS U(0x3)
#define PSR_MODE_SVC U(0x13)
#define PSR_MODE_HYP U(0x1a)
#define PSR_F U(0x40)
#define PSR_I U(0x80)
#define PSR_A U(0x100)

/* SCTLR, the control register of the PL1 modes; HSCTLR shares M and C. */
#define SCTLR_M (U(1) << 0) /* MMU, or the protection unit */
#define SCTLR_A (U(1) << 1) /* alignment checking */
#define SCTLR_C (U(1) << 2) /* data or unified cache */
#define SCTLR_W (U(1) << 3) /* write buffer */
#define SCTLR_BIT4 (U(1) << 4)
#define SCTLR_CP15BEN (U(1) << 5) /* CP15 barrier operations (bit 5 on older cores) */
#define SCTLR_ITD (U(1) << 7)     /* IT instructions disabled */
#define SCTLR_SED (U(1) << 8)     /* SETEND disabled */
#define SCTLR_I (U(1) << 12)      /* instruction cache */
#define SCTLR_RR (U(1) << 14)     /* round-robin replacement */
#define SCTLR_WXN (U(1) << 19)    /* writable means execute-never */
#define SCTLR_UWXN (U(1) << 20)   /* user-writable means execute-never at PL1 */
#define SCTLR_U (U(1) << 22)      /* unaligned access model */
#define SCTLR_TRE (U(1) << 28)    /* TEX remap */
#define SCTLR_MC (SCTLR_M | SCTLR_C)
#define SCTLR_MCW (SCTLR_M | SCTLR_C | SCTLR_W)
#define HSCTLR_TE (U(1) << 30) /* HYP exceptions taken in Thumb state */

/* HYP configuration: the performance-monitor count HDCR keeps; the GIC system-register
 * interface of HYP mode. */
#define HDCR_HPMN_MASK U(0x1f)
#define ICC_HSRE_SRE (U(1) << 0)
#define ICC_HSRE_ENABLE (U(1) << 3)

/* Identification fields. */
#define ID_PFR1_GIC_SYSREGS U(0xf0000000)    /* GIC system-register interface */
#define ID_MMFR0_VMSA U(0xf)                 /* VMSA support */
#define ID_MMFR1_L1_HARVARD_WHOLE U(0xf0000) /* whole-cache operations, Harvard L1 */
#define ID_ISAR4_BARRIER_INSTRS U(0xf0000)   /* the ISB, DSB and DMB instructions */
/* The cache type register, ARMv4 and ARMv5 format (data side) and ARMv7 format. */
#define CTR_DSIZE_SHIFT 18
#define CTR_DSIZE_M (U(1) << 14)
#define CTR_DLEN_SHIFT 12
#define CTR_DMINLINE_SHIFT 16
#define CTR_DMINLINE_MASK U(0xf)

/* Translation control: short descriptors, everything through TTBR0. Domain access: all
 * sixteen domains manager (no permission checks), or domain 0 client (obeys AP and XN).
 * Both values load as one MVN. */
#define TTBCR_EAE (U(1) << 31)
#define TTBCR_PD0 (U(1) << 4)
#define TTBCR_N U(0x7)
#define DACR_ALL_MANAGER U(0xffffffff)
#define DACR_DOMAIN0_CLIENT U(0xfffffffd)

#ifdef __ASSEMBLER__
/* Identification. */
#define MIDR p15, 0, c0, c0, 0
#define CTR p15, 0, c0, c0, 1
#define MPIDR p15, 0, c0, c0, 5
#define ID_PFR1 p15, 0, c0, c1, 1
#define ID_MMFR0 p15, 0, c0, c1, 4
#define ID_MMFR1 p15, 0, c0, c1, 5
#define ID_ISAR4 p15, 0, c0, c2, 4

/* Control and translation. */
#define SCTLR p15, 0, c1, c0, 0
#define TTBR0 p15, 0, c2, c0, 0
#define TTBCR p15, 0, c2, c0, 2
#define DACR p15, 0, c3, c0, 0

/* Protection units (ARM740T: the data names serve its one unified side). */
#define PU_DCACHEABLE p15, 0, c2, c0, 0
#define PU_ICACHEABLE p15, 0, c2, c0, 1
#define PU_BUFFERABLE p15, 0, c3, c0, 0
#define PU_DACCESS p15, 0, c5, c0, 0
#define PU_IACCESS p15, 0, c5, c0, 1
#define PU_DREGION7 p15, 0, c6, c7, 0
#define PU_IREGION7 p15, 0, c6, c7, 1

/* Cache, branch-predictor, barrier and TLB operations (the register written is not read). */
#define CIALL p15, 0, c7, c0, 0   /* invalidate the unified cache (ARM740T) */
#define ICIALLU p15, 0, c7, c5, 0 /* invalidate the instruction cache */
#define CP15ISB p15, 0, c7, c5, 4
#define BPIALL p15, 0, c7, c5, 6    /* invalidate the branch predictor */
#define DCIALL p15, 0, c7, c6, 0    /* invalidate the data cache */
#define IDCIALL p15, 0, c7, c7, 0   /* invalidate the instruction and data caches */
#define CP15DSB p15, 0, c7, c10, 4  /* the write-buffer drain before ARMv6 */
#define DCCMVAC p15, 0, c7, c10, 1  /* clean a line by address to PoC */
#define DCCIALL p15, 0, c7, c14, 0  /* clean and invalidate the whole data cache */
#define DCCIMVAC p15, 0, c7, c14, 1 /* clean and invalidate a line by address to PoC */
#define DCCISI p15, 0, c7, c14, 2   /* clean and invalidate an entry by segment and index */
#define DCTCI p15, 0, c7, c14, 3    /* test, clean and invalidate: Z set when none is dirty */
#define UCCIALL p15, 0, c7, c15, 0  /* clean and invalidate the whole unified cache */
#define TLBIALL p15, 0, c8, c7, 0

/* HYP mode. */
#define VPIDR p15, 4, c0, c0, 0
#define VMPIDR p15, 4, c0, c0, 5
#define HSCTLR p15, 4, c1, c0, 0
#define HCR p15, 4, c1, c1, 0
#define HDCR p15, 4, c1, c1, 1
#define HCPTR p15, 4, c1, c1, 2
#define HSTR p15, 4, c1, c1, 3
#define HVBAR p15, 4, c12, c0, 0
#define ICC_HSRE p15, 4, c12, c9, 5
#define ICH_HCR p15, 4, c12, c11, 0
#endif
