/* Layout of the boot image, linked at 0. The file is objcopy -O binary of the link; every
 * file offset equals the offset of the same byte in the loaded image. The build runs this
 * file through the C preprocessor for layout.h's constants. */
#include "layout.h"

/* FILL stores its pattern most significant byte first: a word as it lies in the file. */
#define FILE_ORDER(w) ((((w) & 0xff) << 24) | (((w) >> 8 & 0xff) << 16) | \
                       (((w) >> 16 & 0xff) << 8) | ((w) >> 24 & 0xff))

OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(image_start)

SECTIONS
{
  . = 0;
  .header : { KEEP(*(.header)) }

  /* Code is padded with A32 no-ops, the rest of .text with zero bytes. */
  .text PE_HEADERS_SIZE : {
    text_start = .;
    FILL(FILE_ORDER(A32_NOP));
    KEEP(*(.text.boot_head))
    cache_ops_start = .;
    KEEP(*(.text.cache_ops))
    cache_ops_end = .;
    KEEP(*(.text.handover))
    KEEP(*(.text.cache_on))
    KEEP(*(.text.hyp_stub))
    *(.text .text.*)
    FILL(0);
    . = ALIGN(4);
    KEEP(*(.rodata.header_extension_table))
    *(.rodata .rodata.*)
    KEEP(*(.payload))
    . = ALIGN(PE_SECTION_ALIGNMENT);
  }

  .data : {
    data_start = .;
    KEEP(*(.data.rebase_table))
    /* libfdt reads its stack guard through the GOT: its one word follows the table and
     * is rebased with it. The firmware path runs libfdt before that and rebases the word
     * for the time it does (efi/boot/libfdt_got.h). */
    libfdt_got_start = .;
    *(.got)
    libfdt_got_end = .;
    rebase_table_end = .;
    *(.got.plt)
    *(.data .data.*)
    init_array_start = .;
    KEEP(*(.init_array*))
    init_array_end = .;
    . = ALIGN(PE_FILE_ALIGNMENT);
    load_end = .;
  }

  .bss (NOLOAD) : {
    *(.bss .bss.* COMMON)
    . = ALIGN(STACK_ALIGN);
    bss_end = .;
  }

  .stack (NOLOAD) : {
    . = . + STACK_SIZE;
    stack_top = .;
  }

  /* What no part of the image may carry. */
  /DISCARD/ : {
    *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.interp) *(.dynamic)
  }
  .ARM.attributes 0 : { *(.ARM.attributes) }
}

/* The PE/COFF headers' sizes. The image firmware loads reaches past the stack over the boot
 * heap: the decompression that follows the firmware path takes its heap there, and only
 * memory the firmware allocated for the image is sure to be free. */
pe_text_size = data_start - PE_HEADERS_SIZE;
pe_data_raw_size = load_end - data_start;
pe_data_virtual_size = ALIGN(stack_top + BOOT_HEAP_SIZE - data_start, PE_FILE_ALIGNMENT);
pe_image_size = data_start + pe_data_virtual_size;

ASSERT(boot_entry == PE_HEADERS_SIZE, "boot_entry must be the first code, at 0x1000")
ASSERT(SIZEOF(.header) == PE_HEADERS_SIZE, "the headers must fill the first 4 KiB")
ASSERT(rebase_table == data_start, "rebase_table must open .data")
ASSERT(rebase_table_end - rebase_table <= (REBASE_TABLE_WORDS + 1) * 4,
       "only libfdt's stack-guard word may follow rebase_table")
/* The relocation gap leaves room for this much code from fixup_and_decompress on that still
 * runs in the old image after the head has copied itself. */
ASSERT(cache_ops_end - fixup_and_decompress < CODE_AFTER_COPY_LIMIT,
       "fixup_and_decompress and .text.cache_ops exceed the relocation gap")
ASSERT(dispatch_cache_op == cache_ops_start,
       "dispatch_cache_op must open the stretch the UEFI path cleans")
ASSERT(hyp_handover_vectors - cache_ops_end < HYP_VECTOR_ALIGN,
       "the hand-over code must follow the cache stretch directly")
ASSERT((hyp_handover_vectors & (HYP_VECTOR_ALIGN - 1)) == 0,
       "hyp_handover_vectors must be 32-byte aligned")
ASSERT((hyp_vector_table & (HYP_VECTOR_ALIGN - 1)) == 0,
       "hyp_vector_table must be 32-byte aligned")
ASSERT(init_array_end == init_array_start, "the image runs no constructors")
