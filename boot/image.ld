/* Layout of the boot image, linked at 0. The file is objcopy -O binary of the link; every
 * file offset equals the offset of the same byte in the loaded image. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(image_start)

STACK_SIZE = 0x1000;
/* The relocation gap (0x900) leaves room for this much code from fixup_and_decompress on
 * that still runs in the old image after the head has copied itself. */
CODE_AFTER_COPY_LIMIT = 0x800;

SECTIONS
{
  . = 0;
  .header : { KEEP(*(.header)) }

  /* Code is padded with A32 no-ops (written here in file byte order: 00 f0 20 e3), the
   * rest of .text with zero bytes. */
  .text 0x1000 : {
    text_start = .;
    FILL(0x00f020e3);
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
    . = ALIGN(0x1000);
  }

  .data : {
    data_start = .;
    KEEP(*(.data.rebase_table))
    /* libfdt reads its stack guard through the GOT: its one word follows the table and
     * is rebased with it. */
    *(.got)
    rebase_table_end = .;
    *(.got.plt)
    *(.data .data.*)
    init_array_start = .;
    KEEP(*(.init_array*))
    init_array_end = .;
    . = ALIGN(0x200);
    load_end = .;
  }

  .bss (NOLOAD) : {
    *(.bss .bss.* COMMON)
    . = ALIGN(8);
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

/* The PE/COFF headers' sizes. */
pe_text_size = data_start - 0x1000;
pe_data_raw_size = load_end - data_start;
pe_data_virtual_size = ALIGN(stack_top - data_start, 0x200);
pe_image_size = data_start + pe_data_virtual_size;

ASSERT(boot_entry == 0x1000, "boot_entry must be the first code, at 0x1000")
ASSERT(SIZEOF(.header) == 0x1000, "the headers must fill the first 4 KiB")
ASSERT(rebase_table == data_start, "rebase_table must open .data")
ASSERT(rebase_table_end - rebase_table <= 11 * 4, "only libfdt's stack-guard word may follow rebase_table")
ASSERT(cache_ops_end - fixup_and_decompress < CODE_AFTER_COPY_LIMIT,
       "fixup_and_decompress and .text.cache_ops exceed the relocation gap")
ASSERT(dispatch_cache_op == cache_ops_start,
       "dispatch_cache_op must open the stretch the UEFI path cleans")
ASSERT(hyp_handover_vectors - cache_ops_end < 32,
       "the hand-over code must follow the cache stretch directly")
ASSERT((hyp_handover_vectors & 31) == 0, "hyp_handover_vectors must be 32-byte aligned")
ASSERT((hyp_vector_table & 31) == 0, "hyp_vector_table must be 32-byte aligned")
ASSERT(init_array_end == init_array_start, "the image runs no constructors")
