// The typed helpers are the only road from the UEFI side's routines to the firmware: a wrong
// GUID, search type or out-parameter rule here would be wrong at every call site at once.
#include "boot_services.h"
#include "efi_graphics_output.h"
#include "efi_loaded_image.h"
#include "efi_pci_io.h"
#include "efi_rng.h"
#include "firmware_double.h"
#include "runtime_services.h"

#include <gtest/gtest.h>

namespace {

using namespace pelko::efi;
using pelko::testing::firmware_double;

TEST(TypedHelpers, HandleProtocolAsksForTheTypesGuidAndWritesOnlyOnSuccess) {
    firmware_double fw;
    // A made-up address that is compared and never dereferenced.
    EFI_HANDLE const handle = reinterpret_cast<EFI_HANDLE>(0x1000);
    static EFI_LOADED_IMAGE_PROTOCOL image{};
    // Captured by reference, so changing it later switches the installed hook to its failure path.
    EFI_STATUS answer = EFI_SUCCESS;
    fw.on<&EFI_BOOT_SERVICES::HandleProtocol>(
        [&](EFI_HANDLE h, const EFI_GUID* guid, VOID** interface) {
            EXPECT_EQ(h, handle);
            EXPECT_TRUE(same_guid(*guid, EFI_LOADED_IMAGE_PROTOCOL_GUID));
            *interface = answer == EFI_SUCCESS ? &image : nullptr;
            return answer;
        });

    EFI_LOADED_IMAGE_PROTOCOL* found = nullptr;
    EXPECT_EQ(handle_protocol(handle, &found), EFI_SUCCESS);
    EXPECT_EQ(found, &image);

    answer = EFI_UNSUPPORTED;
    // One past the object is a valid pointer to form, and it differs from both &image and null.
    // The hook writes null on failure, so a helper that passed the caller's pointer straight
    // through would be caught.
    EFI_LOADED_IMAGE_PROTOCOL* untouched = &image + 1;
    EXPECT_EQ(handle_protocol(handle, &untouched), EFI_UNSUPPORTED);
    EXPECT_EQ(untouched, &image + 1);
}

TEST(TypedHelpers, HandleSupportsAsksForTheMarkerGuid) {
    firmware_double fw;
    // The answer depends on the GUID alone. The handle is ignored, which lets the calls below pass
    // nullptr, and no interface is written.
    fw.on<&EFI_BOOT_SERVICES::HandleProtocol>([](EFI_HANDLE, const EFI_GUID* guid, VOID**) {
        return same_guid(*guid, EFI_CONSOLE_OUT_DEVICE_GUID) ? EFI_SUCCESS : EFI_UNSUPPORTED;
    });
    // The template argument picks the GUID: the marker type console_out_device matches the one the
    // hook accepts, and the graphics protocol type does not.
    EXPECT_EQ(handle_supports<console_out_device>(nullptr), EFI_SUCCESS);
    EXPECT_EQ(handle_supports<EFI_GRAPHICS_OUTPUT_PROTOCOL>(nullptr), EFI_UNSUPPORTED);
}

TEST(TypedHelpers, LocateProtocolAndLocateHandleSearchByTheTypesGuid) {
    firmware_double fw;
    static EFI_RNG_PROTOCOL rng{};
    fw.on<&EFI_BOOT_SERVICES::LocateProtocol>(
        [](const EFI_GUID* guid, VOID* registration, VOID** interface) {
            EXPECT_EQ(registration, nullptr);
            // Only the RNG GUID is known here, so the PCI lookup below must fail, which shows that
            // the GUID follows the pointer's type.
            if (!same_guid(*guid, EFI_RNG_PROTOCOL_GUID)) {
                return EFI_NOT_FOUND;
            }
            *interface = &rng;
            return EFI_SUCCESS;
        });
    EFI_RNG_PROTOCOL* found = nullptr;
    EXPECT_EQ(locate_protocol(&found), EFI_SUCCESS);
    EXPECT_EQ(found, &rng);
    EFI_PCI_IO_PROTOCOL* none = nullptr;
    EXPECT_EQ(locate_protocol(&none), EFI_NOT_FOUND);
    EXPECT_EQ(none, nullptr);

    // Plays the size query of the usual two-step call: with no buffer, the firmware reports the
    // bytes needed and EFI_BUFFER_TOO_SMALL.
    fw.on<&EFI_BOOT_SERVICES::LocateHandle>([](EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid,
                                               VOID* key, UINTN* size, EFI_HANDLE* buffer) {
        EXPECT_EQ(type, ByProtocol);
        EXPECT_TRUE(same_guid(*guid, EFI_PCI_IO_PROTOCOL_GUID));
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(buffer, nullptr);
        *size = 3 * sizeof(EFI_HANDLE);
        return EFI_BUFFER_TOO_SMALL;
    });
    UINTN size = 0;
    EXPECT_EQ(locate_handle<EFI_PCI_IO_PROTOCOL>(&size, nullptr), EFI_BUFFER_TOO_SMALL);
    // The size is in bytes, not handles: three handles make 24 where a pointer has 8 bytes. It
    // must reach the caller although the status is an error.
    EXPECT_EQ(size, 3 * sizeof(EFI_HANDLE));
}

TEST(TypedHelpers, AllocatePoolHandsOutATypedPointerOnlyOnSuccess) {
    firmware_double fw;
    static UINT32 record[4];
    EFI_STATUS answer = EFI_SUCCESS;
    fw.on<&EFI_BOOT_SERVICES::AllocatePool>([&](EFI_MEMORY_TYPE type, UINTN size, VOID** out) {
        EXPECT_EQ(type, EfiLoaderData);
        // The helper takes bytes, not elements: four UINT32 make 16.
        EXPECT_EQ(size, sizeof record);
        *out = answer == EFI_SUCCESS ? record : reinterpret_cast<VOID*>(0xdead);
        return answer;
    });
    UINT32* buffer = nullptr;
    EXPECT_EQ(allocate_pool(EfiLoaderData, sizeof record, &buffer), EFI_SUCCESS);
    EXPECT_EQ(buffer, record);

    answer = EFI_OUT_OF_RESOURCES;
    // On failure the hook stores 0xdead in its out pointer. The null must survive, or a caller
    // could take that junk for a buffer.
    UINT32* untouched = nullptr;
    EXPECT_EQ(allocate_pool(EfiLoaderData, sizeof record, &untouched), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(untouched, nullptr);
}

TEST(TypedHelpers, GetVariablePassesNameVendorAndSizes) {
    firmware_double fw;
    fw.on<&EFI_RUNTIME_SERVICES::GetVariable>([](const CHAR16* name, const EFI_GUID* vendor,
                                                 UINT32* attributes, UINTN* size, VOID* data) {
        // Compares the characters, since the name's address says nothing about its text.
        EXPECT_EQ(std::u16string(name), u"SecureBoot");
        EXPECT_TRUE(same_guid(*vendor, EFI_GLOBAL_VARIABLE));
        EXPECT_EQ(attributes, nullptr);
        // The size goes in as capacity and comes out as the length of the data. This test passes
        // 1, so the call takes the success path.
        if (*size < 1) {
            *size = 1;
            return EFI_BUFFER_TOO_SMALL;
        }
        *static_cast<UINT8*>(data) = 1;
        *size = 1;
        return EFI_SUCCESS;
    });
    UINT8 value = 0;
    UINTN size = sizeof value;
    EXPECT_EQ(get_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, nullptr, &size, &value),
              EFI_SUCCESS);
    EXPECT_EQ(value, 1);
}

} // namespace
