@ rebase_table: the only stored addresses of the image that depend on where it runs, in
@ the order layout.h lists them. The head adds the load offset to each word (and to the
@ GOT word the linker script places right behind them) before the decompression side
@ first reads them.

#include "layout.h"

        .section .data.rebase_table, "aw"
        .balign 4

#define REBASE_TABLE_WORD(name) .word name;

        .global rebase_table
rebase_table:
        REBASE_TABLE(REBASE_TABLE_WORD)
        .if     . - rebase_table != REBASE_TABLE_WORDS * 4
        .error  "rebase_table must hold one word per name of REBASE_TABLE"
        .endif
