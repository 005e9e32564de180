// read_cpsr in place of the image's: a user-mode test cannot be in SVC or HYP mode.
#include "cpu_registers.h"
#include "processor_registers.h"

uint32_t fake_cpsr = pelko::testing::svc_cpsr;

extern "C" UINT32 read_cpsr() {
    return fake_cpsr;
}
