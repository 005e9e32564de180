/*
 * Each trap ends in halt_with_message with a fixed text of its own; the overflow trap ignores its
 * argument.
 */
#include "fatal_halt.h"

extern "C" [[noreturn]] void trap_division_by_zero(void) {
    halt_with_message("Attempting division by 0!");
}

extern "C" [[noreturn]] void trap_stack_guard(void) {
    halt_with_message("stack-protector: Kernel stack is corrupted\n");
}

extern "C" [[noreturn]] void trap_buffer_overflow(const char*) {
    halt_with_message("detected buffer overflow");
}
