/*
 * Puts PCI functions on handles of the firmware double, each with its own 256 bytes of
 * configuration space that code reaches through EFI_PCI_IO_PROTOCOL. add() fills the space, sets
 * every protocol member and installs the interface last. Each modelled call finds its device
 * through This and gives way to an answer from protocol_call. Configuration reads and writes share
 * config_access, which also logs the writes it carries out, while the members without a model lead
 * to unexpected_member.
 */
#include "pci_io_double.h"

#include "unexpected_member.h"

#include <cstring>

namespace pelko::testing {

namespace {

constexpr UINT32 command_offset = 0x04;
constexpr UINT32 class_code_offset = 0x0a;

// Configuration space is little-endian whatever the host is: 0x0300 at offset 0x0a stores 0x00
// there and 0x03 at 0x0b.
void put_word(std::array<UINT8, 256>& config, UINT32 offset, UINT16 value) {
    config[offset] = static_cast<UINT8>(value);
    config[offset + 1] = static_cast<UINT8>(value >> 8);
}

} // namespace

EFI_HANDLE pci_io_double::add(const pci_function& f) {
    // Each device is allocated separately because the installed protocol lives inside it. Its
    // address, and the owner pointers that lead back from it, must hold when later calls to add()
    // make devices_ grow.
    auto& d = devices_.emplace_back(std::make_unique<device>());
    d->bound.owner = d.get();
    d->owner = this;
    d->handle = fw_.handles().create_handle();
    d->location = f;
    d->config.fill(0);
    put_word(d->config, 0x00, 0x1af4); // a vendor, so the space does not read as empty
    put_word(d->config, command_offset, f.command);
    put_word(d->config, class_code_offset, f.class_code);

    EFI_PCI_IO_PROTOCOL& p = d->bound.protocol;
    p.Pci.Read = [](EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset,
                    UINTN count, VOID* buffer) {
        return config_access(This, "PciIo.Pci.Read", false, width, offset, count, buffer);
    };
    p.Pci.Write = [](EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset,
                     UINTN count, VOID* buffer) {
        return config_access(This, "PciIo.Pci.Write", true, width, offset, count, buffer);
    };
    p.GetLocation = [](EFI_PCI_IO_PROTOCOL* This, UINTN* segment, UINTN* bus, UINTN* dev,
                       UINTN* function) -> EFI_STATUS {
        device& self = decltype(device::bound)::owner_of(This);
        if (const auto answer = self.owner->fw_.protocol_call("PciIo.GetLocation")) {
            return *answer;
        }
        if (segment == nullptr || bus == nullptr || dev == nullptr || function == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        *segment = self.location.segment;
        *bus = self.location.bus;
        *dev = self.location.device;
        *function = self.location.function;
        return EFI_SUCCESS;
    };
    p.PollMem = &unexpected_member<"PciIo.PollMem">;
    p.PollIo = &unexpected_member<"PciIo.PollIo">;
    p.Mem.Read = &unexpected_member<"PciIo.Mem.Read">;
    p.Mem.Write = &unexpected_member<"PciIo.Mem.Write">;
    p.Io.Read = &unexpected_member<"PciIo.Io.Read">;
    p.Io.Write = &unexpected_member<"PciIo.Io.Write">;
    p.CopyMem = &unexpected_member<"PciIo.CopyMem">;
    p.Map = &unexpected_member<"PciIo.Map">;
    p.Unmap = &unexpected_member<"PciIo.Unmap">;
    p.AllocateBuffer = &unexpected_member<"PciIo.AllocateBuffer">;
    p.FreeBuffer = &unexpected_member<"PciIo.FreeBuffer">;
    p.Flush = &unexpected_member<"PciIo.Flush">;
    p.Attributes = &unexpected_member<"PciIo.Attributes">;
    p.GetBarAttributes = &unexpected_member<"PciIo.GetBarAttributes">;
    p.SetBarAttributes = &unexpected_member<"PciIo.SetBarAttributes">;
    fw_.handles().install(d->handle, &p);
    return d->handle;
}

// Installs the protocol's GUID with a null interface, for code that must cope with a handle that
// has the protocol but nothing to call. The handle is not entered in devices_, so command() and
// config_space() fail the test for it.
EFI_HANDLE pci_io_double::add_without_interface() {
    const EFI_HANDLE handle = fw_.handles().create_handle();
    fw_.handles().install(handle, efi::protocol_guid<EFI_PCI_IO_PROTOCOL>, nullptr);
    return handle;
}

pci_io_double::device& pci_io_double::find(EFI_HANDLE handle) const {
    for (const auto& d : devices_) {
        if (d->handle == handle) {
            return *d;
        }
    }
    // The failure is reported without stopping the test, so the caller still needs something to
    // refer to. The static placeholder outlives the call.
    ADD_FAILURE() << "no PCI function on handle " << handle;
    static device none{};
    return none;
}

// Reads the register as it stands now, including what the code has written since add(). Bytes 0x07
// and 0x01 give 0x0107, as the shift binds tighter than the or.
UINT16 pci_io_double::command(EFI_HANDLE handle) const {
    const auto& config = find(handle).config;
    return static_cast<UINT16>(config[command_offset] | config[command_offset + 1] << 8);
}

std::array<UINT8, 256>& pci_io_double::config_space(EFI_HANDLE handle) {
    return find(handle).config;
}

EFI_STATUS pci_io_double::config_access(EFI_PCI_IO_PROTOCOL* This, const char* name, bool write,
                                        EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                                        VOID* buffer) {
    device& self = decltype(device::bound)::owner_of(This);
    if (const auto answer = self.owner->fw_.protocol_call(name)) {
        return *answer;
    }
    std::size_t unit = 0;
    switch (width) {
    case EfiPciIoWidthUint8:
        unit = 1;
        break;
    case EfiPciIoWidthUint16:
        unit = 2;
        break;
    case EfiPciIoWidthUint32:
        unit = 4;
        break;
    default:
        // The protocol's FIFO and fill widths end up here; they fail the test and touch no data.
        ADD_FAILURE() << name << " with width " << width << ": not modelled";
        return EFI_INVALID_PARAMETER;
    }
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Accesses must be aligned to their width and stay inside the space. The offset is checked
    // first so that the subtraction cannot wrap, and dividing avoids an overflow in unit * count.
    // At offset 0xfc, 32-bit accesses have room for (256 - 252) / 4 = 1 unit, so a count of 2 is
    // refused.
    if ((offset & (unit - 1)) != 0 || offset >= self.config.size() ||
        count > (self.config.size() - offset) / unit) {
        return EFI_UNSUPPORTED;
    }
    const std::size_t bytes = unit * count;
    if (write) {
        std::memcpy(self.config.data() + offset, buffer, bytes);
        const auto* data = static_cast<const UINT8*>(buffer);
        // The log keeps the bytes as the caller passed them, so a test can see each write in order
        // even when a later one overwrites it. Refused writes never get this far.
        self.owner->writes_.push_back({self.handle, offset, width, {data, data + bytes}});
    } else {
        std::memcpy(buffer, self.config.data() + offset, bytes);
    }
    return EFI_SUCCESS;
}

} // namespace pelko::testing
