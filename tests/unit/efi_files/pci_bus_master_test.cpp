// PCI bus-master disabling on the PCI I/O double: which functions lose their drivers, which
// bridges lose Bus Master Enable and how, and what each failure does.
#include "pci_bus_master.h"

#include "failure_replay.h"
#include "firmware_double.h"
#include "pci_io_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::fail_each_call;
using pelko::testing::failed_call;
using pelko::testing::firmware_double;
using pelko::testing::pci_function;
using pelko::testing::pci_io_double;

constexpr char16_t locate_failed[] = u"EFI stub: ERROR: Failed to locate PCI I/O handles'\r\n";
constexpr char16_t write_failed[] = u"EFI stub: ERROR: Failed to disable PCI busmastering\r\n";

std::vector<EFI_HANDLE> disconnected(firmware_double& fw) {
    std::vector<EFI_HANDLE> handles;
    for (const auto& d : fw.handles().disconnections()) {
        EXPECT_EQ(d.driver, nullptr);
        EXPECT_EQ(d.child, nullptr);
        handles.push_back(d.controller);
    }
    return handles;
}

// A machine with a bit of everything, in the order LocateHandle gives the handles.
struct machine {
    explicit machine(firmware_double& fw) : pci(fw) {}
    pci_io_double pci;
    EFI_HANDLE host_bridge = pci.add({.bus = 0, .class_code = 0x0600, .command = 0x0006});
    EFI_HANDLE root_bridge =
        pci.add({.bus = 0, .device = 1, .class_code = 0x0604, .command = 0x0007});
    EFI_HANDLE vga = pci.add({.bus = 1, .class_code = 0x0300, .command = 0x0007});
    EFI_HANDLE other_display =
        pci.add({.bus = 1, .function = 1, .class_code = 0x0380, .command = 0x0006});
    EFI_HANDLE network = pci.add({.bus = 1, .device = 2, .class_code = 0x0200, .command = 0x0006});
    EFI_HANDLE idle_bridge =
        pci.add({.bus = 1, .device = 3, .class_code = 0x0604, .command = 0x0003});
    EFI_HANDLE busy_bridge =
        pci.add({.segment = 1, .bus = 2, .class_code = 0x0604, .command = 0xffff});
};

TEST(PciBusMaster, DisconnectsOffRootBusButVgaAndStopsEveryBridge) {
    firmware_double fw;
    machine m(fw);
    disable_pci_bus_mastering();

    // Bus 0 is left alone whatever the class, and so is VGA; 0x0380 is no VGA. Bridges off
    // bus 0 are disconnected like any other function.
    EXPECT_EQ(disconnected(fw),
              (std::vector<EFI_HANDLE>{m.other_display, m.network, m.idle_bridge, m.busy_bridge}));
    // Only bit 2 changes, and only where it was set; bus 0's bridge too.
    EXPECT_EQ(m.pci.command(m.root_bridge), 0x0003);
    EXPECT_EQ(m.pci.command(m.idle_bridge), 0x0003);
    EXPECT_EQ(m.pci.command(m.busy_bridge), 0xfffb);
    EXPECT_EQ(m.pci.command(m.vga), 0x0007);
    ASSERT_EQ(m.pci.writes().size(), 2u);
    for (const auto& w : m.pci.writes()) {
        EXPECT_EQ(w.offset, 0x04u);
        EXPECT_EQ(w.width, EfiPciIoWidthUint16);
        EXPECT_EQ(w.bytes.size(), 2u);
    }
    EXPECT_EQ(m.pci.writes()[0].handle, m.root_bridge);
    EXPECT_EQ(m.pci.writes()[1].handle, m.busy_bridge);

    EXPECT_EQ(fw.console().text(), u"");
    EXPECT_EQ(fw.calls_of("AllocatePool"), 1u);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(PciBusMaster, NoPciHandlesMeansNoAllocationAndNoMessage) {
    firmware_double fw;
    disable_pci_bus_mastering();
    EXPECT_EQ(fw.log().calls(), std::vector<std::string>{"LocateHandle"});
    EXPECT_EQ(fw.console().text(), u"");
}

struct probe_case {
    const char* name;
    EFI_STATUS answer;
    std::u16string shown;
};

void PrintTo(const probe_case& c, std::ostream* os) {
    *os << c.name;
}

class PciProbe : public ::testing::TestWithParam<probe_case> {};

// Only "buffer too small" goes on; nothing is allocated for any other answer.
TEST_P(PciProbe, EndsTheRoutineUnlessTheBufferIsTooSmall) {
    const auto& c = GetParam();
    firmware_double fw;
    machine m(fw);
    fw.fail_call("LocateHandle", 1, c.answer);
    disable_pci_bus_mastering();
    EXPECT_EQ(fw.log().calls().front(), "LocateHandle");
    EXPECT_EQ(fw.calls_of("AllocatePool"), 0u);
    EXPECT_EQ(fw.calls_of("HandleProtocol"), 0u);
    EXPECT_EQ(fw.console().text(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PciProbe,
    ::testing::Values(probe_case{"success", EFI_SUCCESS, u""},
                      probe_case{"not_found", EFI_NOT_FOUND, u""},
                      probe_case{"device_error", EFI_DEVICE_ERROR, locate_failed},
                      probe_case{"invalid_parameter", EFI_INVALID_PARAMETER, locate_failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PciBusMaster, AFailedBridgeWriteIsReportedOnceAndTheNextBridgeIsStillStopped) {
    firmware_double fw;
    machine m(fw);
    fw.fail_call("PciIo.Pci.Write", 1, EFI_DEVICE_ERROR);
    disable_pci_bus_mastering();
    EXPECT_EQ(fw.console().text(), write_failed);
    EXPECT_EQ(m.pci.command(m.root_bridge), 0x0007);
    EXPECT_EQ(m.pci.command(m.busy_bridge), 0xfffb);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// The passes look for themselves: a bridge off bus 0 whose location cannot be read keeps
// its drivers but is still stopped, since the second pass does not ask where it is.
TEST(PciBusMaster, TheBridgePassDoesNotDependOnTheDriverPass) {
    firmware_double fw;
    pci_io_double pci(fw);
    const EFI_HANDLE bridge = pci.add({.bus = 3, .class_code = 0x0604, .command = 0x0004});
    fw.fail_call("PciIo.GetLocation", 1, EFI_DEVICE_ERROR);
    disable_pci_bus_mastering();
    EXPECT_TRUE(fw.handles().disconnections().empty());
    EXPECT_EQ(pci.command(bridge), 0x0000);
}

// A handle that carries the protocol with a NULL interface is passed over in both passes,
// and the functions after it are still handled.
TEST(PciBusMaster, PassesOverAHandleWithoutInterface) {
    firmware_double fw;
    pci_io_double pci(fw);
    pci.add_without_interface();
    const EFI_HANDLE bridge = pci.add({.bus = 1, .class_code = 0x0604, .command = 0x0004});
    disable_pci_bus_mastering();
    EXPECT_EQ(disconnected(fw), std::vector<EFI_HANDLE>{bridge});
    EXPECT_EQ(pci.command(bridge), 0x0000);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(PciBusMaster, TheDisconnectionsStatusIsIgnored) {
    firmware_double fw;
    machine m(fw);
    fw.fail_calls("DisconnectController", EFI_DEVICE_ERROR);
    disable_pci_bus_mastering();
    EXPECT_EQ(fw.calls_of("DisconnectController"), 4u);
    EXPECT_EQ(m.pci.command(m.busy_bridge), 0xfffb);
    EXPECT_EQ(fw.console().text(), u"");
}

// Every call of the whole routine failed in turn: the pool buffer is always given back, a
// failure costs at most the one function it concerns, and only the three failures the
// routine reports print anything.
TEST(PciBusMaster, EachCallFailedInTurn) {
    fail_each_call([](firmware_double& fw, const failed_call* failure) {
        machine m(fw);
        disable_pci_bus_mastering();
        const std::string name = failure == nullptr ? "" : failure->name;
        if (name == "FreePool") {
            // A firmware that refuses the release keeps the block; nothing to be done.
            EXPECT_EQ(fw.outstanding().pool.size(), 1u);
        } else {
            EXPECT_TRUE(fw.nothing_outstanding());
        }
        std::u16string shown;
        if (name == "LocateHandle") {
            shown = locate_failed;
        } else if (name == "AllocatePool") {
            shown = u"EFI stub: ERROR: Failed to allocate memory for 'pci_handle'\r\n";
        } else if (name == "PciIo.Pci.Write") {
            shown = write_failed;
        }
        EXPECT_EQ(fw.console().text(), shown);

        // Whatever failed, no function on bus 0 and no VGA controller lost its drivers, and
        // no Command register changed but for bit 2 of a bridge.
        for (const EFI_HANDLE h : disconnected(fw)) {
            EXPECT_NE(h, m.host_bridge);
            EXPECT_NE(h, m.root_bridge);
            EXPECT_NE(h, m.vga);
        }
        EXPECT_EQ(m.pci.command(m.host_bridge), 0x0006);
        EXPECT_EQ(m.pci.command(m.vga), 0x0007);
        EXPECT_EQ(m.pci.command(m.network), 0x0006);
        EXPECT_EQ(m.pci.command(m.idle_bridge), 0x0003);
        EXPECT_TRUE(m.pci.command(m.root_bridge) == 0x0007 ||
                    m.pci.command(m.root_bridge) == 0x0003);
        EXPECT_TRUE(m.pci.command(m.busy_bridge) == 0xffff ||
                    m.pci.command(m.busy_bridge) == 0xfffb);
        if (failure == nullptr) {
            EXPECT_EQ(fw.handles().disconnections().size(), 4u);
            EXPECT_EQ(m.pci.writes().size(), 2u);
        } else if (name == "LocateHandle" || name == "AllocatePool") {
            EXPECT_TRUE(fw.handles().disconnections().empty());
            EXPECT_TRUE(m.pci.writes().empty());
        } else {
            EXPECT_GE(fw.handles().disconnections().size(), 3u);
            EXPECT_GE(m.pci.writes().size(), 1u);
        }
    });
}

} // namespace
