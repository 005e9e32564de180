#include "random_seed.h"

#include "boot_services.h"
#include "configuration_table.h"
#include "console_output.h"
#include "efi_rng.h"
#include "owned_pool.h"
#include "primitives.h"

namespace pelko::efi {

namespace {

uint8_t* seed_bytes(seed_record* record) {
    return reinterpret_cast<uint8_t*>(record) + sizeof(seed_record);
}

// Zeroes size bytes at p before the memory goes back to the firmware. Nothing reads them
// afterwards, so without the barrier, which tells the compiler that memory behind p is
// used, the stores could be dropped as dead and the seed would outlive its record.
void wipe(void* p, UINTN size) {
    memset(p, 0, size);
    asm volatile("" : : "r"(p) : "memory");
}

void warn(const char* message, bool earlier_found) {
    print_message(message);
    if (earlier_found) {
        print_message(MESSAGE_WARNING "WARNING: Retaining bootloader-supplied seed only");
    }
}

} // namespace

status install_random_seed() {
    EFI_RNG_PROTOCOL* rng = nullptr;
    status s = locate_protocol(&rng);
    if (s.is_error()) {
        return s;
    }

    auto* const earlier = static_cast<seed_record*>(find_configuration_table(seed_table_guid));
    const uint32_t inherited = earlier != nullptr && earlier->seed_length <= inherited_seed_limit
                                   ? earlier->seed_length
                                   : 0;
    const UINTN size = sizeof(seed_record) + fresh_seed_size + inherited;

    owned_pool<seed_record> record;
    s = record.allocate(EfiACPIReclaimMemory, size);
    if (s.is_error()) {
        warn(MESSAGE_WARNING "WARNING: Failed to allocate memory for RNG seed.\n",
             earlier != nullptr);
        return s;
    }

    s = rng->GetRNG(rng, &EFI_RNG_ALGORITHM_RAW, fresh_seed_size, seed_bytes(record.get()));
    if (s == EFI_UNSUPPORTED) {
        s = rng->GetRNG(rng, nullptr, fresh_seed_size, seed_bytes(record.get()));
    }
    if (s.is_success()) {
        record->seed_length = fresh_seed_size + inherited;
        if (inherited != 0) {
            memcpy(seed_bytes(record.get()) + fresh_seed_size, seed_bytes(earlier), inherited);
        }
        s = install_configuration_table(seed_table_guid, record.get());
    }
    if (s.is_error()) {
        wipe(record.get(), size);
        record.reset();
        warn(MESSAGE_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n",
             earlier != nullptr);
        return s;
    }
    record.disarm(); // the configuration table's now, and the kernel's after the exit

    // The earlier seed lives on in the new record only.
    if (inherited != 0) {
        wipe(seed_bytes(earlier), inherited);
        free_pool(earlier);
    }
    return EFI_SUCCESS;
}

} // namespace pelko::efi
