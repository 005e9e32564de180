// The entry points that compiled code and the packaged libfdt expect from a run-time library,
// which the freestanding image does not have. Test builds get them from the C library.
#include "fatal_halt.h"

#include <stdint.h>

extern "C" {

// The zero-divisor hooks of the compiler's run-time division routines.
[[noreturn]] void __aeabi_idiv0(void) {
    trap_division_by_zero();
}
[[noreturn]] void __aeabi_ldiv0(void) {
    trap_division_by_zero();
}

// libfdt checks its stack frames against this word. It is initialised data, not bss: the
// check also runs before bss is cleared, and a guard of 0 would be the weakest value.
[[gnu::used]] uintptr_t __stack_chk_guard = 0x5e1f0c2d;

[[noreturn]] void __stack_chk_fail(void) {
    trap_stack_guard();
}
}
