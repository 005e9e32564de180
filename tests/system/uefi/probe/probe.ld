/* The probe: headers in the first 4 KiB, then code, constants and variables in one section
 * that the file holds whole (no zero-initialised part for the loader to clear). */
ENTRY(efi_main)
SECTIONS
{
  . = DEFINED(probe_link_base) ? probe_link_base : 0;
  .header : { KEEP(*(.header)) }
  .text : {
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.* COMMON)
    . = ALIGN(0x1000);
  }
  .got : { *(.got) *(.got.plt) }
  /DISCARD/ : {
    *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.interp) *(.dynamic)
    *(.ARM.attributes)
  }
}
probe_size = SIZEOF(.header) + SIZEOF(.text);
ASSERT(SIZEOF(.header) == 0x1000, "the headers must fill the first 4 KiB")
ASSERT(SIZEOF(.got) == 0, "the probe must need no address table: hidden symbols only")
