// Handles and protocols as the routines search them: the buffer-size rules of LocateHandle
// and the prefix match of LocateDevicePath decide whether a routine finds its provider.
#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pelko::testing::firmware_double;
using pelko::testing::vendor_device_path;

// Builds small handle databases through fw.handles() and then searches them through the boot
// services, as a routine under test would. Interfaces are plain local variables whose addresses
// are compared, so they must outlive the lookups but their contents do not matter. Several
// searches update their arguments in place, so the tests set the size or path again before each
// new call.
EFI_BOOT_SERVICES* bs() {
    return system_table->BootServices;
}

constexpr EFI_GUID probe_guid = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
constexpr EFI_GUID media_guid = {
    0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};

TEST(HandleDatabase, HandleProtocolAndLocateProtocolFindInstalledInterfaces) {
    firmware_double fw;
    int first = 1, second = 2;
    EFI_HANDLE a = fw.handles().create_handle();
    EFI_HANDLE b = fw.handles().create_handle();
    // The second handle gets its interface first, so the LocateProtocol check below can tell
    // creation order from installation order.
    fw.handles().install(b, probe_guid, &second);
    fw.handles().install(a, probe_guid, &first);

    VOID* found = nullptr;
    EXPECT_EQ(bs()->HandleProtocol(b, &probe_guid, &found), EFI_SUCCESS);
    EXPECT_EQ(found, &second);
    // A real handle that lacks the protocol gives EFI_UNSUPPORTED, while a pointer that is no
    // handle at all gives EFI_INVALID_PARAMETER.
    EXPECT_EQ(bs()->HandleProtocol(b, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &found), EFI_UNSUPPORTED);
    EXPECT_EQ(bs()->HandleProtocol(&first, &probe_guid, &found), EFI_INVALID_PARAMETER)
        << "not a handle";
    EXPECT_EQ(bs()->LocateProtocol(&probe_guid, nullptr, &found), EFI_SUCCESS);
    EXPECT_EQ(found, &first) << "the first handle in creation order";
    fw.handles().uninstall(a, probe_guid);
    fw.handles().uninstall(b, probe_guid);
    EXPECT_EQ(bs()->LocateProtocol(&probe_guid, nullptr, &found), EFI_NOT_FOUND);
}

TEST(HandleDatabase, LocateHandleAnswersWithTheSizeItNeeds) {
    firmware_double fw;
    int interface = 0;
    UINTN size = 0;
    // With no match the answer is EFI_NOT_FOUND, not EFI_BUFFER_TOO_SMALL with a needed size of
    // zero.
    EXPECT_EQ(bs()->LocateHandle(ByProtocol, &probe_guid, nullptr, &size, nullptr), EFI_NOT_FOUND);
    EFI_HANDLE handles[3];
    for (EFI_HANDLE& h : handles) {
        h = fw.handles().create_handle();
        fw.handles().install(h, probe_guid, &interface);
    }
    fw.handles().create_handle(); // one without the protocol

    size = 0;
    EXPECT_EQ(bs()->LocateHandle(ByProtocol, &probe_guid, nullptr, &size, nullptr),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, sizeof handles);
    EFI_HANDLE buffer[4] = {};
    // The previous call wrote the needed size here, so it has to be set again. Room for two
    // handles is 16 bytes on a 64-bit target, against the 24 needed for three.
    size = 2 * sizeof(EFI_HANDLE);
    EXPECT_EQ(bs()->LocateHandle(ByProtocol, &probe_guid, nullptr, &size, buffer),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer[0], nullptr) << "nothing written into a buffer too small";
    size = sizeof buffer;
    EXPECT_EQ(bs()->LocateHandle(ByProtocol, &probe_guid, nullptr, &size, buffer), EFI_SUCCESS);
    // The size goes in as the room for four handles and comes back as the three actually written.
    EXPECT_EQ(size, sizeof handles);
    EXPECT_TRUE(std::equal(handles, handles + 3, buffer));
}

TEST(HandleDatabase, LocateDevicePathMatchesTheLongestPrefixAndAdvancesThePath) {
    firmware_double fw;
    int provider = 0;
    // A two-node path: a hardware vendor node, then the media node.
    auto hardware = vendor_device_path(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, probe_guid);
    auto media = vendor_device_path(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, media_guid);
    // Each helper path ends in its own end node. The one after the hardware node is cut off so
    // that the media node follows directly, and the media path's end node closes the whole. That
    // makes 20 + 20 + 4 = 44 bytes.
    std::vector<UINT8> both(hardware.begin(), hardware.end() - END_DEVICE_PATH_LENGTH);
    both.insert(both.end(), media.begin(), media.end());

    EFI_HANDLE parent = fw.handles().create_handle();
    fw.handles().install_device_path(parent, hardware);
    fw.handles().install(parent, probe_guid, &provider);
    EFI_HANDLE child = fw.handles().create_handle();
    fw.handles().install_device_path(child, both);
    fw.handles().install(child, probe_guid, &provider);
    EFI_HANDLE other = fw.handles().create_handle(); // the same path, not the protocol
    fw.handles().install_device_path(other, both);

    // The service moves this pointer past the part it matched, so it must be a variable separate
    // from the buffer.
    auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(both.data());
    EFI_HANDLE device = nullptr;
    // The parent matches one node and the child matches both, so the child wins. The third handle
    // has the same full path but is passed over for lacking the protocol.
    ASSERT_EQ(bs()->LocateDevicePath(&probe_guid, &path, &device), EFI_SUCCESS);
    EXPECT_EQ(device, child);
    EXPECT_EQ(reinterpret_cast<UINT8*>(path), both.data() + both.size() - END_DEVICE_PATH_LENGTH)
        << "the end node remains";

    // Only the probe protocol is removed and the child keeps its device path. The best match is
    // now the parent, and the path stops 20 bytes in, at the media node.
    fw.handles().uninstall(child, probe_guid);
    path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(both.data());
    ASSERT_EQ(bs()->LocateDevicePath(&probe_guid, &path, &device), EFI_SUCCESS);
    EXPECT_EQ(device, parent);
    EXPECT_EQ(reinterpret_cast<UINT8*>(path), both.data() + sizeof(VENDOR_DEVICE_PATH));

    auto* alone = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(media.data());
    // The parent still has the protocol, but its path begins with the hardware node, which this
    // one lacks. On failure the path pointer stays where it was.
    EXPECT_EQ(bs()->LocateDevicePath(&probe_guid, &alone, &device), EFI_NOT_FOUND);
    EXPECT_EQ(reinterpret_cast<UINT8*>(alone), media.data());
}

TEST(HandleDatabase, ImageHandleCarriesItsLoadedImageProtocol) {
    firmware_double fw;
    EFI_HANDLE volume = fw.handles().create_handle();
    EFI_HANDLE image = fw.handles().create_image(u"quiet", volume);
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    ASSERT_EQ(bs()->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                   reinterpret_cast<VOID**>(&loaded)),
              EFI_SUCCESS);
    EXPECT_EQ(loaded->DeviceHandle, volume);
    EXPECT_EQ(loaded->SystemTable, fw.table());
    // The size is in bytes: (5 + 1) units of 2 bytes each give 12.
    EXPECT_EQ(loaded->LoadOptionsSize, 12u) << "five units and the NUL";
    // The string is built by reading up to the NUL, so this also depends on the terminator being
    // there.
    EXPECT_EQ(std::u16string(static_cast<const CHAR16*>(loaded->LoadOptions)), u"quiet");
}

TEST(HandleDatabase, DisconnectControllerIsRecorded) {
    firmware_double fw;
    EFI_HANDLE device = fw.handles().create_handle();
    // In UEFI, null driver and child handles ask for every driver to be disconnected from the
    // controller.
    EXPECT_EQ(bs()->DisconnectController(device, nullptr, nullptr), EFI_SUCCESS);
    // This has to be an ASSERT, as the next line indexes the first entry.
    ASSERT_EQ(fw.handles().disconnections().size(), 1u);
    EXPECT_EQ(fw.handles().disconnections()[0].controller, device);
}

} // namespace
