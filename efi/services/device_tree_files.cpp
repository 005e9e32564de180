#include "device_tree_files.h"

#include "boot_services.h"
#include "console_output.h"
#include "device_tree_files_scan.h"
#include "efi_file_protocols.h"
#include "load_options.h"
#include "page_allocation.h"
#include "page_count.h"
#include "primitives.h"

#include <stdint.h>

namespace pelko::efi {
namespace {

// GetInfo's record: the fixed part, then a name area in which the path to open is built
// first and which GetInfo then overwrites with the name it reports.
struct file_info_record {
    EFI_FILE_INFO info;
    CHAR16 name[file_name_limit + 1];
};
static_assert(sizeof(file_info_record) == 0x250);

// A file or directory of the volume, closed when the guard ends.
class open_file {
  public:
    open_file() = default;
    ~open_file() {
        if (file_ != nullptr) {
            (void)file_->Close(file_);
        }
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;

    void adopt(EFI_FILE_PROTOCOL* file) { file_ = file; }
    EFI_FILE_PROTOCOL* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

  private:
    EFI_FILE_PROTOCOL* file_ = nullptr;
};

// The largest total the buffer may hold: sizes and addresses are 32 bits wide on the target,
// and the host builds keep to the same limit.
constexpr uint64_t total_limit = UINT32_MAX;

status open_volume(EFI_HANDLE device, open_file& volume) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs_proto = nullptr;
    status s = handle_protocol(device, &fs_proto);
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to handle fs_proto\n");
        return s;
    }
    EFI_FILE_PROTOCOL* root = nullptr;
    s = fs_proto->OpenVolume(fs_proto, &root);
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to open volume\n");
        return s;
    }
    volume.adopt(root);
    return s;
}

// Below soft_limit if anything fits there, else below hard_limit; only running out of room
// under the soft limit sends the request on.
status allocate_below_limits(UINTN size, UINTN* address, UINTN soft_limit, UINTN hard_limit) {
    if (soft_limit < hard_limit) {
        const status s = allocate_pages_below(size, address, soft_limit);
        if (s != EFI_OUT_OF_RESOURCES) {
            return s;
        }
    }
    return allocate_pages_below(size, address, hard_limit);
}

// Makes buffer, which holds total bytes, hold total + size: within its last page as it is,
// else by moving the total bytes into a new run large enough for both.
status make_room(owned_pages& buffer, UINTN total, uint64_t size, UINTN soft_limit,
                 UINTN hard_limit) {
    const uint64_t needed = uint64_t{total} + size;
    if (size > total_limit || needed > total_limit) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (round_up_to_pages(needed) <= round_up_to_pages(total)) {
        const UINTN address = buffer.address();
        buffer.disarm();
        buffer = owned_pages(static_cast<UINTN>(needed), address);
        return EFI_SUCCESS;
    }
    UINTN address = 0;
    const status s =
        allocate_below_limits(static_cast<UINTN>(needed), &address, soft_limit, hard_limit);
    if (s.is_error()) {
        return s;
    }
    owned_pages grown(static_cast<UINTN>(needed), address);
    if (total != 0) {
        memcpy(reinterpret_cast<void*>(address), reinterpret_cast<const void*>(buffer.address()),
               total);
    }
    buffer = static_cast<owned_pages&&>(grown);
    return s;
}

// A Read that gives no bytes before the end, or more than it was asked for, cannot have
// loaded the file that GetInfo described.
status read_whole_file(EFI_FILE_PROTOCOL* file, UINT8* buffer, UINTN size) {
    UINTN done = 0;
    while (done < size) {
        UINTN count = size - done;
        const status s = file->Read(file, &count, buffer + done);
        if (s.is_error()) {
            return s;
        }
        if (count == 0 || count > size - done) {
            return EFI_LOAD_ERROR;
        }
        done += count;
    }
    return EFI_SUCCESS;
}

} // namespace

status load_files_for_option(EFI_LOADED_IMAGE_PROTOCOL* image, const CHAR16* prefix,
                             UINTN prefix_bytes, UINTN soft_limit, UINTN hard_limit,
                             UINTN* load_addr, UINTN* load_size) {
    if (load_addr == nullptr || load_size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    CHAR16* options = static_cast<CHAR16*>(image->LoadOptions);
    UINT32 options_size = image->LoadOptionsSize;
    adjust_load_options(&options, &options_size);
    option_scan scan{options, options_size >> 1};

    // Declared so that a failure closes the file, then the volume, then releases the pages.
    owned_pages buffer;
    open_file volume;
    UINTN total = 0;
    file_info_record record;
    while (next_file_name(scan, prefix, prefix_bytes, record.name)) {
        if (!volume) {
            const status s = open_volume(image->DeviceHandle, volume);
            if (s.is_error()) {
                return s;
            }
        }
        open_file file;
        EFI_FILE_PROTOCOL* opened = nullptr;
        status s = volume.get()->Open(volume.get(), &opened, record.name, EFI_FILE_MODE_READ, 0);
        if (s.is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to open file: %ls\n", record.name);
            return s;
        }
        file.adopt(opened);

        UINTN info_size = sizeof record;
        s = file.get()->GetInfo(file.get(), &EFI_FILE_INFO_ID, &info_size, &record);
        if (s.is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to get file info\n");
            return s;
        }
        const uint64_t file_size = record.info.FileSize;

        s = make_room(buffer, total, file_size, soft_limit, hard_limit);
        if (s.is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to allocate memory for files\n");
            return s;
        }
        const auto size = static_cast<UINTN>(file_size);
        s = read_whole_file(file.get(), reinterpret_cast<UINT8*>(buffer.address()) + total, size);
        if (s.is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to read file\n");
            return s;
        }
        total += size;
    }

    *load_addr = buffer.address();
    *load_size = total;
    buffer.disarm();
    return EFI_SUCCESS;
}

} // namespace pelko::efi
