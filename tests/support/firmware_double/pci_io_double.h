// The PCI functions of a firmware, each with a handle of its own that carries
// EFI_PCI_IO_PROTOCOL over a 256-byte configuration space. Pci.Read and Pci.Write take the
// widths 8, 16 and 32 bits with any count inside the space; GetLocation gives the function's
// segment, bus, device and function numbers. These three are recorded and can be failed as
// "PciIo.Pci.Read", "PciIo.Pci.Write" and "PciIo.GetLocation"; the other members are
// unexpected.
//
//     pci_io_double pci(fw);
//     EFI_HANDLE bridge = pci.add({.bus = 0, .device = 1, .class_code = 0x0604,
//                                  .command = 0x0007});
//     ... disable_pci_bus_mastering() ...
//     EXPECT_EQ(pci.command(bridge), 0x0003);
#pragma once

#include "efi_pci_io.h"
#include "firmware_double.h"
#include "protocol_double.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace pelko::testing {

struct pci_function {
    UINTN segment = 0;
    UINTN bus = 0;
    UINTN device = 0;
    UINTN function = 0;
    UINT16 class_code = 0; // base class in the high byte, sub-class in the low: offset 0x0a
    UINT16 command = 0;    // offset 0x04
};

// One Pci.Write as the function received it.
struct config_write {
    EFI_HANDLE handle;
    UINT32 offset;
    EFI_PCI_IO_PROTOCOL_WIDTH width;
    std::vector<UINT8> bytes;
};

class pci_io_double {
  public:
    explicit pci_io_double(firmware_double& fw) : fw_(fw) {}
    pci_io_double(const pci_io_double&) = delete;
    pci_io_double& operator=(const pci_io_double&) = delete;

    // A function on a new handle, with its configuration space filled from f.
    EFI_HANDLE add(const pci_function& f);
    // A handle whose PCI I/O interface is NULL: HandleProtocol succeeds and gives nothing.
    EFI_HANDLE add_without_interface();

    UINT16 command(EFI_HANDLE handle) const;
    std::array<UINT8, 256>& config_space(EFI_HANDLE handle);
    const std::vector<config_write>& writes() const { return writes_; }

  private:
    struct device {
        bound_protocol<EFI_PCI_IO_PROTOCOL, device> bound;
        pci_io_double* owner;
        EFI_HANDLE handle;
        pci_function location;
        std::array<UINT8, 256> config;
    };

    // The function on handle, for command() to read and config_space() to hand out.
    device& find(EFI_HANDLE handle) const;
    static EFI_STATUS config_access(EFI_PCI_IO_PROTOCOL* This, const char* name, bool write,
                                    EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                                    VOID* buffer);

    firmware_double& fw_;
    std::vector<std::unique_ptr<device>> devices_;
    std::vector<config_write> writes_;
};

} // namespace pelko::testing
