/* rebase_table: the only stored addresses of the image that depend on where it runs. The
 * head adds the load offset to each word (and to the GOT word the linker script places
 * right behind them) before the decompression side first reads them. */
	.section .data.rebase_table, "aw"
	.balign 4

	.global rebase_table
rebase_table:
	.word payload_end
	.word heap_next
	.word payload_start
	.word heap_live_count
	.word crc32_table
	.word heap_end
	.word halt_with_message
	.word stored_kernel_address
	.word machine_number
	.word heap_start
