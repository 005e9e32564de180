#include "pci_bus_master.h"

#include "boot_services.h"
#include "console_output.h"
#include "efi_pci_io.h"
#include "handle_count.h"
#include "owned_pool.h"

namespace pelko::efi {
namespace {

constexpr UINT32 class_code_offset = 0x0a; // sub-class in the low byte, base class above
constexpr UINT32 command_offset = 0x04;
constexpr UINT16 vga_display_class = 0x0300;
constexpr UINT16 pci_bridge_class = 0x0604;
constexpr UINT16 bus_master_enable = 0x0004;

status read_config_word(EFI_PCI_IO_PROTOCOL* pci, UINT32 offset, UINT16* value) {
    return pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, value);
}

// The PCI I/O interface of handle, or NULL when it has none.
EFI_PCI_IO_PROTOCOL* pci_io_of(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = nullptr;
    if (handle_protocol(handle, &pci).is_error()) {
        return nullptr;
    }
    return pci;
}

// Drivers of functions behind a bridge may still run DMA; bus 0 is left alone, and so is a
// VGA controller anywhere, whose driver keeps the console.
void disconnect_if_off_root_bus(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = pci_io_of(handle);
    if (pci == nullptr) {
        return;
    }
    UINTN segment = 0;
    UINTN bus = 0;
    UINTN device = 0;
    UINTN function = 0;
    const status located = pci->GetLocation(pci, &segment, &bus, &device, &function);
    if (located.is_error() || bus == 0) {
        return;
    }
    UINT16 class_code = 0;
    if (read_config_word(pci, class_code_offset, &class_code).is_error() ||
        class_code == vga_display_class) {
        return;
    }
    (void)disconnect_controller(handle);
}

// A bridge forwards the DMA of everything behind it; with Bus Master Enable clear it
// forwards none. Only that bit changes.
void stop_bridge_forwarding(EFI_HANDLE handle) {
    EFI_PCI_IO_PROTOCOL* pci = pci_io_of(handle);
    if (pci == nullptr) {
        return;
    }
    UINT16 class_code = 0;
    if (read_config_word(pci, class_code_offset, &class_code).is_error() ||
        class_code != pci_bridge_class) {
        return;
    }
    UINT16 command = 0;
    if (read_config_word(pci, command_offset, &command).is_error() ||
        (command & bus_master_enable) == 0) {
        return;
    }
    command = static_cast<UINT16>(command & ~bus_master_enable);
    const status written = pci->Pci.Write(pci, EfiPciIoWidthUint16, command_offset, 1, &command);
    if (written.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to disable PCI busmastering\n");
    }
}

} // namespace

void disable_pci_bus_mastering() {
    UINTN size = 0;
    status s = locate_handle<EFI_PCI_IO_PROTOCOL>(&size, nullptr);
    if (s == EFI_SUCCESS || s == EFI_NOT_FOUND) {
        return;
    }
    if (s != EFI_BUFFER_TOO_SMALL) {
        print_message(MESSAGE_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
        return;
    }
    owned_pool<EFI_HANDLE> pci_handle;
    if (pci_handle.allocate(EfiLoaderData, size).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
        return;
    }
    if (locate_handle<EFI_PCI_IO_PROTOCOL>(&size, pci_handle.get()).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
        return;
    }

    const UINTN count = handle_count(size);
    for (UINTN i = 0; i < count; ++i) {
        disconnect_if_off_root_bus(pci_handle.get()[i]);
    }
    for (UINTN i = 0; i < count; ++i) {
        stop_bridge_forwarding(pci_handle.get()[i]);
    }
}

} // namespace pelko::efi
