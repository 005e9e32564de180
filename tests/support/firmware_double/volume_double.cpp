/*
 * Serves a volume of in-memory files through UEFI function tables whose members are static
 * functions. Each one recovers its C++ object from the This pointer, then asks the firmware double
 * for a prepared answer, and only without one does its own work. Opening the volume yields a root
 * node, and opening a path from that root yields a node with its own read position that points at
 * a shared file record. Misuse of a handle, such as reading a closed one, fails the running test
 * as well as returning an error.
 */
#include "volume_double.h"

#include "unexpected_member.h"

#include <algorithm>
#include <cstring>

namespace pelko::testing {

namespace {

// The last component of a path: the name GetInfo reports.
std::u16string leaf_name(const std::u16string& path) {
    // Without a backslash the whole path is the name, so "b.dtb" stays as it is and "boot\a.dtb"
    // gives "a.dtb". The root's empty name stays empty.
    const auto slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

volume_double::volume_double(firmware_double& fw) : fw_(fw), device_(fw.handles().create_handle()) {
    // The owner must be set before the protocol is installed, since open_volume finds this object
    // through it.
    file_system_.owner = this;
    file_system_.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
    file_system_.protocol.OpenVolume = &open_volume;
    fw.handles().install(device_, &file_system_.protocol);
}

volume_double::~volume_double() = default;

volume_file& volume_double::add_file(std::u16string name, std::vector<UINT8> contents) {
    volume_file& file = files_[std::move(name)];
    // Replacing a file also resets its reported size, read limit and overcount. The map entry
    // itself stays in place, so nodes already open on it see the new contents.
    file = volume_file{};
    file.contents = std::move(contents);
    return file;
}

volume_file& volume_double::open_any_name(std::vector<UINT8> contents) {
    any_name_.emplace();
    any_name_->contents = std::move(contents);
    return *any_name_;
}

std::vector<std::u16string> volume_double::opened_names() const {
    std::vector<std::u16string> names;
    for (const auto& request : requests_) {
        names.push_back(request.name);
    }
    return names;
}

std::size_t volume_double::open_count() const {
    // Closed nodes remain in the list, so its length would count too many.
    return static_cast<std::size_t>(
        std::count_if(nodes_.begin(), nodes_.end(), [](const auto& n) { return n->open; }));
}

::testing::AssertionResult volume_double::nothing_open() const {
    if (open_count() == 0) {
        return ::testing::AssertionSuccess();
    }
    auto result = ::testing::AssertionFailure() << "still open:";
    for (const auto& n : nodes_) {
        if (n->open) {
            result << (n->file == nullptr ? " (root)" : " ")
                   << std::string(n->name.begin(), n->name.end());
        }
    }
    return result;
}

volume_double::node& volume_double::open_node(volume_file* file, std::u16string name) {
    // Each node has its own heap allocation because callers hold the address of the protocol
    // inside it, which must not move when the vector grows.
    auto& n = nodes_.emplace_back(std::make_unique<node>());
    n->bound.owner = n.get();
    n->volume = this;
    n->file = file;
    n->name = std::move(name);
    n->position = 0;
    n->open = true;

    EFI_FILE_PROTOCOL& p = n->bound.protocol;
    p.Revision = EFI_FILE_PROTOCOL_REVISION;
    p.Open = &open;
    p.Close = &close;
    p.Read = &read;
    p.GetInfo = &get_info;
    p.Delete = &unexpected_member<"File.Delete">;
    p.Write = &unexpected_member<"File.Write">;
    p.GetPosition = &unexpected_member<"File.GetPosition">;
    p.SetPosition = &unexpected_member<"File.SetPosition">;
    p.SetInfo = &unexpected_member<"File.SetInfo">;
    p.Flush = &unexpected_member<"File.Flush">;
    p.OpenEx = &unexpected_member<"File.OpenEx">;
    p.ReadEx = &unexpected_member<"File.ReadEx">;
    p.WriteEx = &unexpected_member<"File.WriteEx">;
    p.FlushEx = &unexpected_member<"File.FlushEx">;
    return *n;
}

volume_double::node& volume_double::node_of(EFI_FILE_PROTOCOL* This) {
    return decltype(node::bound)::owner_of(This);
}

EFI_STATUS EFIAPI volume_double::open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                             EFI_FILE_PROTOCOL** root) {
    volume_double& self = decltype(file_system_)::owner_of(This);
    // An answer here ends the call before a root node is made, so the open count does not change.
    if (const auto answer = self.fw_.protocol_call("FS.OpenVolume")) {
        return *answer;
    }
    if (root == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *root = &self.open_node(nullptr, u"").bound.protocol;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI volume_double::open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** opened,
                                      const CHAR16* name, UINT64 mode, UINT64 attributes) {
    node& from = node_of(This);
    volume_double& self = *from.volume;
    if (const auto answer = self.fw_.protocol_call("File.Open")) {
        return *answer;
    }
    // A null file marks the root, the one kind of node that paths can be opened from.
    if (!from.open || from.file != nullptr) {
        ADD_FAILURE() << "File.Open on a closed handle or on a file: only the open root is a "
                         "directory here";
        return EFI_INVALID_PARAMETER;
    }
    if (opened == nullptr || name == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const std::u16string path(name);
    // Recorded before the mode check and the lookup, so refused and unknown names are listed too.
    self.requests_.push_back({path, mode, attributes});
    // The mode must equal read exactly: read combined with write or create is refused, even for a
    // name that does not exist.
    if (mode != EFI_FILE_MODE_READ) {
        return EFI_WRITE_PROTECTED;
    }
    volume_file* file = nullptr;
    // A file added under the exact path wins over the any-name file.
    if (const auto found = self.files_.find(path); found != self.files_.end()) {
        file = &found->second;
    } else if (self.any_name_) {
        file = &*self.any_name_;
    } else {
        return EFI_NOT_FOUND;
    }
    *opened = &self.open_node(file, path).bound.protocol;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI volume_double::close(EFI_FILE_PROTOCOL* This) {
    node& n = node_of(This);
    if (const auto answer = n.volume->fw_.protocol_call("File.Close")) {
        return *answer;
    }
    if (!n.open) {
        ADD_FAILURE() << "File.Close of a handle closed before";
        return EFI_INVALID_PARAMETER;
    }
    // Close always closes, whatever else happens: the firmware's rule.
    n.open = false;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI volume_double::read(EFI_FILE_PROTOCOL* This, UINTN* size, VOID* buffer) {
    node& n = node_of(This);
    // An answer here leaves the position and the caller's size untouched, so a repeated read
    // continues at the same place.
    if (const auto answer = n.volume->fw_.protocol_call("File.Read")) {
        return *answer;
    }
    if (!n.open || n.file == nullptr) {
        ADD_FAILURE() << "File.Read of a closed handle or of the root directory";
        return EFI_INVALID_PARAMETER;
    }
    if (size == nullptr || (buffer == nullptr && *size != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    const volume_file& file = *n.file;
    // Contents replaced by shorter ones can leave the position past the end, where the unsigned
    // subtraction would wrap.
    const UINT64 left = n.position < file.contents.size() ? file.contents.size() - n.position : 0;
    // With 250 bytes of contents, a limit of 100 and requests for 200, successive reads give 100,
    // 100, 50 and then 0 bytes, the last still with success.
    const auto count =
        static_cast<UINTN>(std::min<UINT64>({UINT64{*size}, left, UINT64{file.read_limit}}));
    // A request for zero bytes may come with a null buffer, which must not reach memcpy.
    if (count != 0) {
        std::memcpy(buffer, file.contents.data() + n.position, count);
    }
    // The position moves by the bytes really copied: with 100 copied and an overcount of 4, the
    // caller is told 104 but the next read starts 100 further on.
    n.position += count;
    *size = count + file.read_overcount;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI volume_double::get_info(EFI_FILE_PROTOCOL* This, const EFI_GUID* type,
                                          UINTN* size, VOID* buffer) {
    node& n = node_of(This);
    if (const auto answer = n.volume->fw_.protocol_call("File.GetInfo")) {
        return *answer;
    }
    if (!n.open) {
        ADD_FAILURE() << "File.GetInfo of a closed handle";
        return EFI_INVALID_PARAMETER;
    }
    if (type == nullptr || size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!efi::same_guid(*type, EFI_FILE_INFO_ID)) {
        return EFI_UNSUPPORTED;
    }
    const std::u16string name = leaf_name(n.name);
    // For "a.dtb" this is the fixed part plus 12 bytes: five characters and the terminating NUL,
    // two bytes each.
    const UINTN needed = SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * sizeof(CHAR16);
    // A null buffer gets the needed size whatever size was passed in.
    if (*size < needed || buffer == nullptr) {
        *size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    EFI_FILE_INFO info{};
    info.Size = needed;
    if (n.file == nullptr) {
        info.Attribute = EFI_FILE_DIRECTORY;
    } else {
        // A reported size changes only what is told here; reads still follow the real contents.
        info.FileSize = n.file->reported_size.value_or(n.file->contents.size());
        // Rounds up to a multiple of 512: 1000 gives 1024, 1024 stays and 0 stays 0.
        info.PhysicalSize = (info.FileSize + 511) & ~UINT64{511};
        info.Attribute = EFI_FILE_ARCHIVE | EFI_FILE_READ_ONLY;
    }
    std::memcpy(buffer, &info, sizeof info);
    std::memcpy(static_cast<UINT8*>(buffer) + SIZE_OF_EFI_FILE_INFO, name.c_str(),
                (name.size() + 1) * sizeof(CHAR16));
    *size = needed;
    return EFI_SUCCESS;
}

} // namespace pelko::testing
