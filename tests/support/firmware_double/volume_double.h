// A volume of named files behind EFI_SIMPLE_FILE_SYSTEM_PROTOCOL on a device handle of its
// own, as the image's volume for the files the command line names. Files are opened from the
// root directory by their path as the firmware is asked for it (backslashes, exact case),
// read-only; the volume keeps track of what is open:
//
//     volume_double volume(fw);
//     volume.add_file(u"boot\\a.dtb", bytes);
//     volume.add_file(u"b.dtb", more).read_limit = 100;   // short reads of at most 100 bytes
//     fw.handles().create_image(options, volume.device());
//     ... load_files_for_option(...) ...
//     EXPECT_EQ(volume.opened_names(), (std::vector<std::u16string>{u"boot\\a.dtb"}));
//     EXPECT_TRUE(volume.nothing_open());
//
// Members are recorded and can be failed as "FS.OpenVolume", "File.Open", "File.GetInfo",
// "File.Read" and "File.Close" (fw.fail_call("File.Read", 2, EFI_DEVICE_ERROR)); the others
// are unexpected. Open with a mode other than read gives EFI_WRITE_PROTECTED, an unknown
// name EFI_NOT_FOUND; GetInfo with too small a buffer EFI_BUFFER_TOO_SMALL and the size.
#pragma once

#include "efi_file_protocols.h"
#include "firmware_double.h"
#include "protocol_double.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko::testing {

// One file and the ways a firmware's file driver can misbehave with it.
struct volume_file {
    std::vector<UINT8> contents;
    // The FileSize GetInfo reports; the size of contents when unset.
    std::optional<UINT64> reported_size;
    // A Read gives at most this many bytes.
    UINTN read_limit = SIZE_MAX;
    // A Read reports this many bytes more than it gave.
    UINTN read_overcount = 0;
};

// What one Open was asked for.
struct open_request {
    std::u16string name;
    UINT64 mode;
    UINT64 attributes;
};

class volume_double {
  public:
    explicit volume_double(firmware_double& fw);
    ~volume_double();
    volume_double(const volume_double&) = delete;
    volume_double& operator=(const volume_double&) = delete;

    EFI_HANDLE device() const { return device_; }

    // Adds or replaces the file found under name; the reference stays valid for tweaks.
    volume_file& add_file(std::u16string name, std::vector<UINT8> contents);
    // Any name not added opens as this file: for names nobody can list in advance.
    volume_file& open_any_name(std::vector<UINT8> contents);

    // The name of every Open, found or not, in order.
    std::vector<std::u16string> opened_names() const;
    const std::vector<open_request>& open_requests() const { return requests_; }
    // The files and root directories opened and not yet closed.
    std::size_t open_count() const;
    ::testing::AssertionResult nothing_open() const;

  private:
    struct node {
        bound_protocol<EFI_FILE_PROTOCOL, node> bound;
        volume_double* volume;
        volume_file* file; // nullptr for the root directory
        std::u16string name;
        UINT64 position;
        bool open;
    };

    node& open_node(volume_file* file, std::u16string name);
    static node& node_of(EFI_FILE_PROTOCOL* This);

    static EFI_STATUS EFIAPI open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                         EFI_FILE_PROTOCOL** root);
    static EFI_STATUS EFIAPI open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** opened,
                                  const CHAR16* name, UINT64 mode, UINT64 attributes);
    static EFI_STATUS EFIAPI close(EFI_FILE_PROTOCOL* This);
    static EFI_STATUS EFIAPI read(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer);
    static EFI_STATUS EFIAPI get_info(EFI_FILE_PROTOCOL* This, const EFI_GUID* type, UINTN* size,
                                      VOID* buffer);

    firmware_double& fw_;
    EFI_HANDLE device_;
    bound_protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, volume_double> file_system_;
    std::map<std::u16string, volume_file> files_;
    std::optional<volume_file> any_name_;
    std::vector<open_request> requests_;
    // Closed nodes stay, so that a second Close of the same file is seen, not undefined.
    std::vector<std::unique_ptr<node>> nodes_;
};

} // namespace pelko::testing
