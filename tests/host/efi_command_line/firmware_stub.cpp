/*
 * Provides a small EFI system table whose pool calls go to malloc and free and whose console
 * appends to a string. Callers reach it through the global system_table, so reset_firmware_stub
 * must run before the code under test. The block count and the text are shared by everything that
 * uses the table.
 */
#include "firmware_stub.h"

#include "system_table.h"

#include <cstdlib>

namespace pelko::testing {

namespace {

std::size_t outstanding = 0;
std::u16string console_text;

EFI_STATUS EFIAPI allocate_pool(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    *buffer = std::malloc(size == 0 ? 1 : size);
    if (*buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    ++outstanding;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI free_pool(VOID* buffer) {
    std::free(buffer);
    --outstanding;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, CHAR16* text) {
    console_text += text;
    return EFI_SUCCESS;
}

EFI_BOOT_SERVICES boot_services{};
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console{};
EFI_SYSTEM_TABLE table{};

} // namespace

void reset_firmware_stub() {
    boot_services.AllocatePool = allocate_pool;
    boot_services.FreePool = free_pool;
    console.OutputString = output_string;
    table.BootServices = &boot_services;
    table.ConOut = &console;
    system_table = &table;
    // Only the text starts afresh; blocks still outstanding stay counted.
    console_text.clear();
}

std::size_t stub_pool_blocks_outstanding() {
    return outstanding;
}

const std::u16string& stub_console_text() {
    return console_text;
}

} // namespace pelko::testing
