// The fatal halt of the decompression side and the traps that end in it. None of them uses
// a global or rebase_table, so they work anywhere, the firmware side included.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes "\n\n", message and "\n\n -- System halted", then spins for ever with processor
// mode, interrupt masks, caches and MMU as they were.
[[noreturn]] void halt_with_message(const char* message);

// Reached from the compiler run-time's zero-divisor hooks.
[[noreturn]] void trap_division_by_zero(void);
// Reached from a failed stack-protector check (the packaged libfdt has them).
[[noreturn]] void trap_stack_guard(void);
// Reached from a fortified string routine; name is that routine's name and is not used.
[[noreturn]] void trap_buffer_overflow(const char* name);

#ifdef __cplusplus
}
#endif
