// The firmware's handles and the protocol interfaces installed on them, searched as the
// firmware searches: HandleProtocol, LocateHandle, LocateProtocol and LocateDevicePath, in
// the order the handles were created. Interfaces belong to the test (or to a protocol double);
// the database only points at them.
#pragma once

#include "efi_device_path.h"
#include "efi_guid.h"
#include "efi_loaded_image.h"
#include "efi_status.h"

#include <memory>
#include <string_view>
#include <vector>

namespace pelko::testing {

// A DisconnectController call as the firmware received it.
struct disconnection {
    EFI_HANDLE controller;
    EFI_HANDLE driver;
    EFI_HANDLE child;
};

class handle_database {
  public:
    explicit handle_database(EFI_SYSTEM_TABLE* system_table) : system_table_(system_table) {}
    handle_database(const handle_database&) = delete;
    handle_database& operator=(const handle_database&) = delete;

    EFI_HANDLE create_handle();
    // Installs interface under guid on handle (replacing one under the same guid).
    void install(EFI_HANDLE handle, const EFI_GUID& guid, VOID* interface);
    template <typename P>
    void install(EFI_HANDLE handle, P* interface) {
        install(handle, efi::protocol_guid<P>, interface);
    }
    void uninstall(EFI_HANDLE handle, const EFI_GUID& guid);
    // Installs a copy of the device path (nodes up to and with the end node) on handle.
    void install_device_path(EFI_HANDLE handle, std::vector<UINT8> path);

    // The image's own handle with its EFI_LOADED_IMAGE_PROTOCOL. load_options are the raw
    // bytes of LoadOptions (LoadOptionsSize is their count; none gives NULL and 0).
    EFI_HANDLE create_image(std::vector<UINT8> load_options, EFI_HANDLE device = nullptr);
    // The same with UTF-16 text, stored with its NUL, which LoadOptionsSize counts.
    EFI_HANDLE create_image(std::u16string_view load_options, EFI_HANDLE device = nullptr);
    EFI_HANDLE image_handle() const { return image_handle_; }
    EFI_LOADED_IMAGE_PROTOCOL* loaded_image() { return image_.get(); }

    const std::vector<disconnection>& disconnections() const { return disconnections_; }

    // The services.
    EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID* guid, VOID** interface) const;
    EFI_STATUS locate_handle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, VOID* key,
                             UINTN* buffer_size, EFI_HANDLE* buffer) const;
    EFI_STATUS locate_protocol(const EFI_GUID* guid, VOID* registration, VOID** interface) const;
    EFI_STATUS locate_device_path(const EFI_GUID* guid, EFI_DEVICE_PATH_PROTOCOL** path,
                                  EFI_HANDLE* device) const;
    EFI_STATUS disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);

  private:
    struct installed {
        EFI_GUID guid;
        VOID* interface;
    };
    struct handle_record {
        std::vector<installed> protocols;
        std::vector<UINT8> device_path;
    };

    handle_record* find(EFI_HANDLE handle) const;
    static const installed* find(const handle_record& h, const EFI_GUID& guid);

    EFI_SYSTEM_TABLE* system_table_;
    std::vector<std::unique_ptr<handle_record>> handles_;
    std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL> image_;
    std::vector<UINT8> load_options_;
    EFI_HANDLE image_handle_ = nullptr;
    std::vector<disconnection> disconnections_;
};

// A device path of one vendor node (type, subtype, GUID) and the end node, as bytes.
std::vector<UINT8> vendor_device_path(UINT8 type, UINT8 subtype, const EFI_GUID& vendor);

// The size of the path at path up to and with its end node; 0 when no end node comes within
// limit bytes or a node's length is below 4.
std::size_t device_path_size(const EFI_DEVICE_PATH_PROTOCOL* path, std::size_t limit = 4096);

} // namespace pelko::testing
