// The option parser's flag that the runtime map reads; the fuzz target sets it per input.
#include "boot_options.h"

uint8_t novamap_flag = 0;
