/*
 * Keeps handles as heap-allocated records, each with its list of GUID and interface pairs, and
 * answers the firmware's lookup services by scanning them in creation order. An EFI_HANDLE is the
 * address of its record, which stays put while the vector of owners grows. The test side fills the
 * records through create_handle, install and create_image; the services then read them. Misuse by
 * the test setup and searches that are not modelled fail the test, while ordinary bad arguments
 * only return a status. Device paths are handled as raw bytes, node by node.
 */
#include "handle_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace pelko::testing {

using efi::same_guid;

namespace {

// The length is little-endian in bytes 2 and 3 and includes the 4-byte header: bytes 4 and 1 give
// 4 + 256 = 260. Reading single bytes needs no alignment.
std::size_t node_length(const UINT8* node) {
    return node[2] | (std::size_t{node[3]} << 8);
}

// Both bytes must match, since an end node of another subtype only closes one instance of a path
// and more nodes may follow.
bool is_end_node(const UINT8* node) {
    return node[0] == END_DEVICE_PATH_TYPE && node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

} // namespace

std::size_t device_path_size(const EFI_DEVICE_PATH_PROTOCOL* path, std::size_t limit) {
    const auto* bytes = reinterpret_cast<const UINT8*>(path);
    std::size_t at = 0;
    // Goes on only while a whole 4-byte header fits within limit, so no header is read past it.
    while (at + 4 <= limit) {
        const std::size_t length = node_length(bytes + at);
        // A length below the header size is malformed, and a length of 0 would keep the loop on
        // the same node forever.
        if (length < 4) {
            return 0;
        }
        if (is_end_node(bytes + at)) {
            return at + length;
        }
        at += length;
    }
    return 0;
}

// The vendor node is a 4-byte header plus a 16-byte GUID, 20 bytes in all; with the 4-byte end
// node the result is 24 bytes.
std::vector<UINT8> vendor_device_path(UINT8 type, UINT8 subtype, const EFI_GUID& vendor) {
    std::vector<UINT8> path = {type, subtype, sizeof(VENDOR_DEVICE_PATH), 0};
    const auto* guid = reinterpret_cast<const UINT8*>(&vendor);
    path.insert(path.end(), guid, guid + sizeof vendor);
    path.insert(path.end(),
                {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0});
    return path;
}

EFI_HANDLE handle_database::create_handle() {
    handles_.push_back(std::make_unique<handle_record>());
    return handles_.back().get();
}

// Compares addresses without dereferencing handle, so a null or foreign value simply yields
// nullptr.
handle_database::handle_record* handle_database::find(EFI_HANDLE handle) const {
    for (const auto& h : handles_) {
        if (h.get() == handle) {
            return h.get();
        }
    }
    return nullptr;
}

// The result points into the record's vector, so installing or uninstalling on that handle
// invalidates it.
const handle_database::installed* handle_database::find(const handle_record& h,
                                                        const EFI_GUID& guid) {
    for (const auto& p : h.protocols) {
        if (same_guid(p.guid, guid)) {
            return &p;
        }
    }
    return nullptr;
}

void handle_database::install(EFI_HANDLE handle, const EFI_GUID& guid, VOID* interface) {
    handle_record* h = find(handle);
    if (h == nullptr) {
        ADD_FAILURE() << "installing a protocol on " << handle << ", which is no handle";
        return;
    }
    // Removing an earlier entry first keeps each GUID at most once per handle, which lets find()
    // stop at its first match.
    uninstall(handle, guid);
    h->protocols.push_back({guid, interface});
}

// An unknown handle or an absent GUID is silently ignored.
void handle_database::uninstall(EFI_HANDLE handle, const EFI_GUID& guid) {
    if (handle_record* h = find(handle)) {
        std::erase_if(h->protocols, [&](const installed& p) { return same_guid(p.guid, guid); });
    }
}

void handle_database::install_device_path(EFI_HANDLE handle, std::vector<UINT8> path) {
    handle_record* h = find(handle);
    const std::size_t size = device_path_size(
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data()), path.size());
    if (h == nullptr || size == 0) {
        ADD_FAILURE() << "a device path needs a handle and an end node";
        return;
    }
    // Drops bytes after the end node, because locate_device_path derives the length to compare
    // from the vector's size.
    path.resize(size);
    // The record owns the bytes, and the interface must point at this stored copy. On a second
    // call the old buffer goes away here, and the install below replaces the pointer to it.
    h->device_path = std::move(path);
    install(handle, EFI_DEVICE_PATH_PROTOCOL_GUID, h->device_path.data());
}

// One image per database: a second call fails the test and returns the existing handle, leaving
// its options alone.
EFI_HANDLE handle_database::create_image(std::vector<UINT8> load_options, EFI_HANDLE device) {
    if (image_handle_ != nullptr) {
        ADD_FAILURE() << "the image's handle exists already";
        return image_handle_;
    }
    // Moved into the member before LoadOptions takes its address, as the image structure only
    // points at the bytes.
    load_options_ = std::move(load_options);
    image_ = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>();
    image_->Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    image_->SystemTable = system_table_;
    image_->DeviceHandle = device;
    image_->LoadOptionsSize = static_cast<UINT32>(load_options_.size());
    image_->LoadOptions = load_options_.empty() ? nullptr : load_options_.data();
    image_->ImageCodeType = EfiLoaderCode;
    image_->ImageDataType = EfiLoaderData;
    image_handle_ = create_handle();
    install(image_handle_, image_.get());
    return image_handle_;
}

EFI_HANDLE handle_database::create_image(std::u16string_view load_options, EFI_HANDLE device) {
    // The vector starts zeroed, so the extra CHAR16 left uncopied is the terminating NUL. Text of
    // 2 characters gives 6 bytes, and empty text still gives 2, so LoadOptions is then not null.
    std::vector<UINT8> bytes((load_options.size() + 1) * sizeof(CHAR16));
    std::memcpy(bytes.data(), load_options.data(), load_options.size() * sizeof(CHAR16));
    return create_image(std::move(bytes), device);
}

EFI_STATUS handle_database::handle_protocol(EFI_HANDLE handle, const EFI_GUID* guid,
                                            VOID** interface) const {
    const handle_record* h = find(handle);
    if (h == nullptr || guid == nullptr || interface == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // A known handle without the protocol is told apart from an unknown one: it gives
    // EFI_UNSUPPORTED and a null interface.
    const installed* p = find(*h, *guid);
    if (p == nullptr) {
        *interface = nullptr;
        return EFI_UNSUPPORTED;
    }
    *interface = p->interface;
    return EFI_SUCCESS;
}

EFI_STATUS handle_database::locate_handle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, VOID*,
                                          UINTN* buffer_size, EFI_HANDLE* buffer) const {
    if (buffer_size == nullptr || (type == ByProtocol && guid == nullptr)) {
        return EFI_INVALID_PARAMETER;
    }
    if (type != AllHandles && type != ByProtocol) {
        ADD_FAILURE() << "LocateHandle by registration: not modelled";
        return EFI_UNSUPPORTED;
    }
    std::vector<EFI_HANDLE> found;
    for (const auto& h : handles_) {
        // The type is tested first because guid may be null for AllHandles.
        if (type == AllHandles || find(*h, *guid) != nullptr) {
            found.push_back(h.get());
        }
    }
    if (found.empty()) {
        return EFI_NOT_FOUND;
    }
    const UINTN needed = found.size() * sizeof(EFI_HANDLE);
    // The size is checked before buffer, so the usual first call with size 0 and a null buffer
    // learns the size needed. Three handles of 8 bytes report 24.
    if (*buffer_size < needed) {
        *buffer_size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::copy(found.begin(), found.end(), buffer);
    *buffer_size = needed;
    return EFI_SUCCESS;
}

EFI_STATUS handle_database::locate_protocol(const EFI_GUID* guid, VOID* registration,
                                            VOID** interface) const {
    if (guid == nullptr || interface == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Search by registration key fails the test, so that code relying on it does not mistake the
    // status for a real answer.
    if (registration != nullptr) {
        ADD_FAILURE() << "LocateProtocol by registration: not modelled";
        return EFI_UNSUPPORTED;
    }
    for (const auto& h : handles_) {
        if (const installed* p = find(*h, *guid)) {
            *interface = p->interface;
            return EFI_SUCCESS;
        }
    }
    *interface = nullptr;
    return EFI_NOT_FOUND;
}

// The handle whose own path, without its end node, is the longest run of whole nodes at the
// start of the given path.
EFI_STATUS handle_database::locate_device_path(const EFI_GUID* guid,
                                               EFI_DEVICE_PATH_PROTOCOL** path,
                                               EFI_HANDLE* device) const {
    if (guid == nullptr || path == nullptr || *path == nullptr || device == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const auto* given = reinterpret_cast<const UINT8*>(*path);
    const std::size_t given_size = device_path_size(*path);
    if (given_size == 0) {
        ADD_FAILURE() << "LocateDevicePath of a path without an end node";
        return EFI_INVALID_PARAMETER;
    }
    // The node boundaries of the given path: only there can a match end.
    std::vector<std::size_t> boundaries = {0};
    // Ends because device_path_size has already found an end node and node lengths of at least 4
    // before it. Two vendor nodes and an end node give boundaries 0, 20 and 40.
    for (std::size_t at = 0; !is_end_node(given + at);) {
        at += node_length(given + at);
        boundaries.push_back(at);
    }
    std::size_t best = 0;
    EFI_HANDLE best_handle = nullptr;
    for (const auto& h : handles_) {
        // Only paths set through install_device_path fill device_path; the handle must also carry
        // the requested protocol.
        if (h->device_path.empty() || find(*h, *guid) == nullptr) {
            continue;
        }
        const std::size_t own = h->device_path.size() - END_DEVICE_PATH_LENGTH;
        const bool at_boundary =
            std::find(boundaries.begin(), boundaries.end(), own) != boundaries.end();
        // A boundary lies within the given path, so memcmp cannot read beyond it. The null test
        // lets a path of only an end node, length 0, match as a last resort. With equal lengths
        // the handle created first wins. If 20 and 40 both match, 40 is chosen and the caller's
        // path is advanced 40 bytes, to what remains.
        if (at_boundary && (best_handle == nullptr || own > best) &&
            std::memcmp(given, h->device_path.data(), own) == 0) {
            best = own;
            best_handle = h.get();
        }
    }
    if (best_handle == nullptr) {
        return EFI_NOT_FOUND;
    }
    *device = best_handle;
    *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<UINT8*>(given) + best);
    return EFI_SUCCESS;
}

EFI_STATUS handle_database::disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver,
                                                  EFI_HANDLE child) {
    if (find(controller) == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Only recorded: driver and child are not checked, and the controller's protocols stay
    // installed.
    disconnections_.push_back({controller, driver, child});
    return EFI_SUCCESS;
}

} // namespace pelko::testing
