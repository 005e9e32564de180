// The test program's own rebase_table, pointing at the decompression side's globals and at
// a payload the test chooses, and a recorder for the bytes handed to boot_put_char.
#pragma once

#include "boot_globals.h"
#include "boot_output.h"
#include "rebase_table.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace pelko::testing {

// Points every slot at this program's objects, empties the heap and sets its bounds.
void reset_boot_state(uintptr_t heap_first, uintptr_t heap_last);
void set_payload(const std::vector<uint8_t>& payload);
// The slot the driver takes its halt routine from.
void set_halt_routine(void (*routine)(const char*));

// Collects what reaches boot_put_char while it lives.
class put_char_recorder {
  public:
    put_char_recorder();
    ~put_char_recorder();
    const std::string& text() const;
};

// An error routine that returns, keeping each message it was given.
std::vector<std::string>& recorded_messages();
void record_message(const char* message);

} // namespace pelko::testing
