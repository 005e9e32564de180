#include "decompress_image.h"

#include "boot_output.h"
#include "rebase_table.h"

using pelko::rebase::address_of;
using pelko::rebase::slot;

extern "C" void decompress_image(uint8_t* out, uintptr_t heap_start, uintptr_t heap_end,
                                 uint32_t machine_number) {
    *address_of<uintptr_t>(slot::stored_kernel_address) = reinterpret_cast<uintptr_t>(out);
    *address_of<uintptr_t>(slot::heap_start) = heap_start;
    *address_of<uintptr_t>(slot::heap_end) = heap_end;
    *address_of<uint32_t>(slot::machine_number) = machine_number;

    boot_put_string("Uncompressing Pelko...");
    const uint8_t* payload = address_of<const uint8_t>(slot::payload_start);
    const uint8_t* payload_end = address_of<const uint8_t>(slot::payload_end);
    // Like the payload bounds, the halt routine handed to the decoder is a run-time address
    // from the table.
    const auto halt = address_of<void(const char*)>(slot::halt_with_message);
    // The length covers the stream and the size word behind it.
    const auto length = static_cast<uint32_t>(payload_end - payload);
    if (xz_decompress_buffer(payload, length, out, halt) != 0) {
        // Reached only with an error routine that returns: the image's halt never does.
        halt("decompressor returned an error");
        return;
    }
    boot_put_string(" done, booting the kernel.\n");
}
