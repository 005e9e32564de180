// The firmware probe: a small EFI application of the system tests (not part of the image).
// It shows that the test harness gives each firmware what the cases need, and prepares
// firmware state the cases use:
//   probe=report      what the firmware offers: Secure Boot state, its load options, the
//                     initrd behind the LoadFile2 media path, RNG, TCG2 and graphics output;
//   probe=enroll      writes the variables of a bundle read through that LoadFile2 path
//                     (the Secure Boot keys: db, KEK, PK), then reports;
//   probe=bootoption  writes Boot0001 and BootOrder: the image named by image=, on the
//                     probe's own device, with the initrd named by initrd= and, as the
//                     option's data, the text after " -- ";
//   probe=key         waits up to ten seconds for a key and reports it.
// It also reports the configuration tables, the firmware tree's /chosen, the PCI functions,
// its processor mode and control register, and returns the status given by status=HEX when the
// options hold one. Its lines go out through semihosting as "PELKO-PROBE kind key=value ...". With
// the word "exit" in its load options it ends QEMU afterwards, otherwise it returns to the
// firmware.
#include "boot_services.h"
#include "bytes.h" // the test kernel's byte reads, and its CRC-32 the harness checks alike
#include "efi_device_path.h"
#include "efi_graphics_output.h"
#include "efi_load_file2.h"
#include "efi_loaded_image.h"
#include "efi_pci_io.h"
#include "efi_rng.h"
#include "efi_tcg2.h"
extern "C" {
#include "flat_tree.h"     // the test kernel's reader of flattened trees
#include "report_output.h" // and its report lines
}
#include "runtime_services.h"
#include "system_table.h"

// The probe links none of the image's libraries (they are built for the preset's processor,
// the probe for ARMv5TE): it keeps its own table pointer, copy and clear.
EFI_SYSTEM_TABLE* system_table = nullptr;

extern "C" {
void* memcpy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<UINT8*>(destination);
    const auto* s = static_cast<const UINT8*>(source);
    while (count--) {
        *d++ = *s++;
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    auto* d = static_cast<UINT8*>(destination);
    while (count--) {
        *d++ = static_cast<UINT8>(value);
    }
    return destination;
}
}

namespace {

using namespace pelko::efi;

constexpr EFI_GUID initrd_media_guid = {
    0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};

// The vendor media node that names the initrd.
constexpr VENDOR_DEVICE_PATH initrd_media = {
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, initrd_media_guid};

// That node, then the end of the path.
struct [[gnu::packed]] initrd_path {
    VENDOR_DEVICE_PATH media;
    EFI_DEVICE_PATH_PROTOCOL end;
};

// --- output through semihosting -----------------------------------------------------------

constexpr UINT32 semihosting_exit = 0x18;
constexpr UINT32 application_exit = 0x20026;

void semihosting(UINT32 operation, const void* argument) {
    register UINT32 r0 asm("r0") = operation;
    register const void* r1 asm("r1") = argument;
    asm volatile("svc #0x123456" : "+r"(r0) : "r"(r1) : "memory", "lr");
}

// One report line, written with the test kernel's report output and ended when it goes.
class line {
  public:
    explicit line(const char* kind) {
        text("PELKO-PROBE ");
        text(kind);
    }
    ~line() {
        report_end_line(&out_);
        report_flush(&out_);
    }
    line(const line&) = delete;
    line& operator=(const line&) = delete;

    void text(const char* t) { report_text(&out_, t); }
    void field(const char* key, UINT64 value, int digits = 8) {
        report_field(&out_, key, value, digits);
    }
    void field(const char* key, status s) { field(key, s.raw()); }
    void bytes(const char* key, const void* data, UINTN count) {
        report_bytes(&out_, key, static_cast<const UINT8*>(data), count);
    }
    void guid(const EFI_GUID& g) { report_guid(&out_, reinterpret_cast<const UINT8*>(&g)); }

  private:
    char buffer_[REPORT_BUFFER_SIZE];
    report out_ = {buffer_, 0};
};

// --- the load options, as ASCII -----------------------------------------------------------

constexpr UINTN options_capacity = 1024;

struct options {
    char text[options_capacity];
    UINTN length;
};

void read_options(const EFI_LOADED_IMAGE_PROTOCOL* image, options& o) {
    const auto* units = static_cast<const CHAR16*>(image->LoadOptions);
    UINTN count = units ? image->LoadOptionsSize / 2 : 0;
    o.length = 0;
    for (UINTN i = 0; i < count && o.length < options_capacity - 1 && units[i]; ++i) {
        o.text[o.length++] = static_cast<char>(units[i] < 0x80 ? units[i] : '?');
    }
    o.text[o.length] = 0;
}

UINTN length_of(const char* text) {
    UINTN n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

bool starts_with(const char* text, const char* prefix) {
    while (*prefix && *text == *prefix) {
        ++text;
        ++prefix;
    }
    return *prefix == 0;
}

// The text after "key=" in the options, up to the next space, or nullptr.
const char* find_value(const options& o, const char* key, UINTN* length) {
    const UINTN key_length = length_of(key);
    for (UINTN i = 0; i < o.length; ++i) {
        if ((i == 0 || o.text[i - 1] == ' ') && starts_with(o.text + i, key)) {
            const char* value = o.text + i + key_length;
            UINTN n = 0;
            while (value[n] && value[n] != ' ') {
                ++n;
            }
            *length = n;
            return value;
        }
    }
    return nullptr;
}

bool has_word(const options& o, const char* word) {
    const UINTN word_length = length_of(word);
    for (UINTN i = 0; i + word_length <= o.length; ++i) {
        char after = o.text[i + word_length];
        if ((i == 0 || o.text[i - 1] == ' ') && starts_with(o.text + i, word) &&
            (after == 0 || after == ' ')) {
            return true;
        }
    }
    return false;
}

bool mode_is(const options& o, const char* mode) {
    UINTN length = 0;
    const char* value = find_value(o, "probe=", &length);
    return value && length == length_of(mode) && starts_with(value, mode);
}

// --- what the firmware offers -------------------------------------------------------------

// The file behind the initrd media path, in pool memory, or nullptr with *result the
// status that stopped it.
UINT8* load_initrd(UINTN* size, status* result) {
    initrd_path path = {
        initrd_media,
        {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}}};
    auto* remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(&path);
    EFI_HANDLE handle = nullptr;
    EFI_LOAD_FILE2_PROTOCOL* provider = nullptr;
    UINT8* data = nullptr;
    *size = 0;
    *result = locate_device_path<EFI_LOAD_FILE2_PROTOCOL>(&remaining, &handle);
    if (result->is_error()) {
        return nullptr;
    }
    *result = handle_protocol(handle, &provider);
    if (result->is_error()) {
        return nullptr;
    }
    *result = provider->LoadFile(provider, remaining, 0, size, nullptr);
    if (!(*result == EFI_BUFFER_TOO_SMALL)) {
        return nullptr;
    }
    *result = allocate_pool(EfiLoaderData, *size ? *size : 1, &data);
    if (result->is_error()) {
        return nullptr;
    }
    *result = provider->LoadFile(provider, remaining, 0, size, data);
    if (result->is_error()) {
        free_pool(data);
        return nullptr;
    }
    return data;
}

// A one-byte global variable, or 0xff00 and the low byte of the failing status.
UINT32 variable_byte(const CHAR16* name) {
    UINT8 value = 0;
    UINTN size = 1;
    status s = get_variable(name, EFI_GLOBAL_VARIABLE, nullptr, &size, &value);
    return s.is_error() ? 0xff00u | static_cast<UINT32>(s.raw() & 0xff) : value;
}

template <typename P>
UINTN handles_with() {
    UINTN size = 0;
    status s = locate_handle<P>(&size, nullptr);
    return s == EFI_BUFFER_TOO_SMALL ? size / sizeof(EFI_HANDLE) : 0;
}

template <typename P>
bool protocol_present() {
    P* interface = nullptr;
    return locate_protocol(&interface).is_success();
}

UINT32 current_cpsr() {
    UINT32 cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    return cpsr;
}

// SCTLR, or HSCTLR in HYP mode.
UINT32 current_control() {
    UINT32 control;
    if ((current_cpsr() & 0x1f) == 0x1a) {
        asm volatile("mrc p15, 4, %0, c1, c0, 0" : "=r"(control));
    } else {
        asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(control));
    }
    return control;
}

// Every PCI function with a PCI I/O protocol: where it is, its class and Command register.
void report_pci() {
    UINTN size = 0;
    EFI_HANDLE* handles = nullptr;
    if (!(locate_handle<EFI_PCI_IO_PROTOCOL>(&size, nullptr) == EFI_BUFFER_TOO_SMALL) ||
        allocate_pool(EfiLoaderData, size, &handles).is_error()) {
        return;
    }
    if (locate_handle<EFI_PCI_IO_PROTOCOL>(&size, handles).is_success()) {
        for (UINTN i = 0; i < size / sizeof(EFI_HANDLE); ++i) {
            EFI_PCI_IO_PROTOCOL* io = nullptr;
            UINTN segment = 0, bus = 0, device = 0, function = 0;
            UINT16 command = 0, class_code = 0;
            if (handle_protocol(handles[i], &io).is_error() ||
                status(io->GetLocation(io, &segment, &bus, &device, &function)).is_error() ||
                status(io->Pci.Read(io, EfiPciIoWidthUint16, 0x04, 1, &command)).is_error() ||
                status(io->Pci.Read(io, EfiPciIoWidthUint16, 0x0a, 1, &class_code)).is_error()) {
                continue;
            }
            line l("pci");
            l.field("bus", bus, 2);
            l.field("device", device, 2);
            l.field("function", function, 1);
            l.field("class", class_code, 4);
            l.field("command", command, 4);
        }
    }
    free_pool(handles);
}

constexpr EFI_GUID device_tree_table_guid = {
    0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};
constexpr UINT32 tree_size_limit = 0x1000000;
constexpr UINTN property_shown_limit = 256;

// The /chosen properties of the firmware's device tree, as the image would find them.
void report_firmware_chosen() {
    for (UINTN i = 0; i < system_table->NumberOfTableEntries; ++i) {
        const EFI_CONFIGURATION_TABLE& t = system_table->ConfigurationTable[i];
        flat_tree tree;
        if (!same_guid(t.VendorGuid, device_tree_table_guid) ||
            flat_tree_open(&tree, reinterpret_cast<UINTN>(t.VendorTable), tree_size_limit) != 0) {
            continue;
        }
        line l("chosen");
        UINT32 position = 0;
        if (flat_tree_find_top_node(&tree, "chosen", &position) != 0) {
            continue;
        }
        for (tree_event e = flat_tree_next(&tree, &position); e.kind == tree_property;
             e = flat_tree_next(&tree, &position)) {
            l.bytes(e.name, e.value,
                    e.length < property_shown_limit ? e.length : property_shown_limit);
        }
    }
}

// What the firmware offers: the lines of probe=report, also shown after probe=enroll.
void report_firmware(const EFI_LOADED_IMAGE_PROTOCOL* image) {
    report_pci();
    report_firmware_chosen();
    for (UINTN i = 0; i < system_table->NumberOfTableEntries; ++i) {
        line l("table");
        l.guid(system_table->ConfigurationTable[i].VendorGuid);
    }
    line l("report");
    l.field("cpsr", current_cpsr());
    l.field("control", current_control());
    l.field("secureboot", variable_byte(u"SecureBoot"));
    l.field("setupmode", variable_byte(u"SetupMode"));
    l.field("rng", protocol_present<EFI_RNG_PROTOCOL>(), 1);
    l.field("tcg2", protocol_present<EFI_TCG2_PROTOCOL>(), 1);
    l.field("gop", handles_with<EFI_GRAPHICS_OUTPUT_PROTOCOL>());
    UINTN size = 0;
    status s = EFI_SUCCESS;
    UINT8* initrd = load_initrd(&size, &s);
    l.field("initrdstatus", s);
    if (initrd) {
        l.field("initrdsize", size);
        l.field("initrdcrc", crc32_bytes(initrd, size));
        free_pool(initrd);
    }
    l.bytes("options", image->LoadOptions, image->LoadOptions ? image->LoadOptionsSize : 0);
}

// --- enrolment ----------------------------------------------------------------------------

status set_variable(const CHAR16* name, const EFI_GUID& vendor, UINT32 attributes, UINTN size,
                    const VOID* data) {
    return runtime_services()->SetVariable(name, &vendor, attributes, size,
                                           const_cast<VOID*>(data));
}

// The bundle: records of u32 name bytes (UTF-16 with its NUL), the name, the vendor GUID,
// u32 attributes, u32 data bytes and the data, one after the other, at any alignment.
status enroll() {
    UINTN size = 0;
    status worst = EFI_SUCCESS;
    UINT8* bundle = load_initrd(&size, &worst);
    if (!bundle) {
        line l("enroll");
        l.field("bundlestatus", worst);
        return worst;
    }
    for (UINTN at = 0; at + 4 <= size;) {
        const UINT32 name_bytes = le32(bundle + at);
        const UINTN header = 4 + name_bytes + sizeof(EFI_GUID) + 8;
        CHAR16 name[64] = {};
        if (name_bytes > sizeof name || header > size - at) {
            worst = EFI_INVALID_PARAMETER;
            break;
        }
        memcpy(name, bundle + at + 4, name_bytes);
        EFI_GUID vendor;
        memcpy(&vendor, bundle + at + 4 + name_bytes, sizeof vendor);
        const UINT32 attributes = le32(bundle + at + header - 8);
        const UINT32 data_bytes = le32(bundle + at + header - 4);
        if (data_bytes > size - at - header) {
            worst = EFI_INVALID_PARAMETER;
            break;
        }
        status s = set_variable(name, vendor, attributes, data_bytes, bundle + at + header);
        line l("enroll");
        l.bytes("name", name, name_bytes);
        l.field("status", s);
        if (s.is_error()) {
            worst = s;
        }
        at += header + data_bytes;
    }
    free_pool(bundle);
    return worst;
}

// --- a boot option with an initrd ---------------------------------------------------------

constexpr UINTN option_capacity = 2048;

struct builder {
    UINT8 bytes[option_capacity];
    UINTN used = 0;
    bool overflow = false;

    void put(const void* data, UINTN count) {
        if (count > option_capacity - used) {
            overflow = true;
            return;
        }
        memcpy(bytes + used, data, count);
        used += count;
    }
    void put16(UINT16 v) { put(&v, 2); }
    void put32(UINT32 v) { put(&v, 4); }
};

// The nodes of a device path up to, not including, its end node.
void put_path_nodes(builder& b, const EFI_DEVICE_PATH_PROTOCOL* path) {
    while (path->Type != END_DEVICE_PATH_TYPE) {
        const UINTN length = path->Length[0] | path->Length[1] << 8;
        if (length < END_DEVICE_PATH_LENGTH) {
            b.overflow = true;
            return;
        }
        b.put(path, length);
        path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
            reinterpret_cast<const UINT8*>(path) + length);
    }
}

// A file-path media node holding an ASCII path as UTF-16, slashes as backslashes.
void put_file_node(builder& b, const char* name, UINTN length) {
    constexpr UINT8 media_file_path = 0x04;
    const UINTN bytes = END_DEVICE_PATH_LENGTH + 2 * (length + 1);
    const UINT8 head[4] = {MEDIA_DEVICE_PATH, media_file_path, static_cast<UINT8>(bytes),
                           static_cast<UINT8>(bytes >> 8)};
    b.put(head, sizeof head);
    for (UINTN i = 0; i < length; ++i) {
        b.put16(name[i] == '/' ? '\\' : name[i]);
    }
    b.put16(0);
}

void put_end(builder& b, UINT8 subtype) {
    const UINT8 end[4] = {END_DEVICE_PATH_TYPE, subtype, END_DEVICE_PATH_LENGTH, 0};
    b.put(end, sizeof end);
}

status write_boot_option(EFI_HANDLE image_handle, const options& o) {
    EFI_LOADED_IMAGE_PROTOCOL* self = nullptr;
    EFI_DEVICE_PATH_PROTOCOL* device = nullptr;
    status s = handle_protocol(image_handle, &self);
    if (s.is_success()) {
        s = handle_protocol(self->DeviceHandle, &device);
    }
    UINTN image_length = 0, initrd_length = 0;
    const char* image = find_value(o, "image=", &image_length);
    const char* initrd = find_value(o, "initrd=", &initrd_length);
    if (s.is_error() || !image) {
        return s.is_error() ? s : status(EFI_INVALID_PARAMETER);
    }

    // The image's path; the initrd's after the end of that instance, behind the vendor
    // media node that names it as the initrd.
    builder paths;
    put_path_nodes(paths, device);
    put_file_node(paths, image, image_length);
    if (initrd) {
        put_end(paths, END_INSTANCE_DEVICE_PATH_SUBTYPE);
        paths.put(&initrd_media, sizeof initrd_media);
        put_path_nodes(paths, device);
        put_file_node(paths, initrd, initrd_length);
    }
    put_end(paths, END_ENTIRE_DEVICE_PATH_SUBTYPE);

    constexpr UINT32 load_option_active = 1;
    builder option;
    option.put32(load_option_active);
    option.put16(static_cast<UINT16>(paths.used));
    for (const char* d = "Pelko"; *d; ++d) {
        option.put16(*d);
    }
    option.put16(0);
    option.put(paths.bytes, paths.used);
    // The option's data: the text after " -- ", as UTF-16 with its NUL.
    for (UINTN i = 0; i + 4 <= o.length; ++i) {
        if (starts_with(o.text + i, " -- ")) {
            for (const char* c = o.text + i + 4; *c; ++c) {
                option.put16(*c);
            }
            option.put16(0);
            break;
        }
    }
    if (paths.overflow || option.overflow) {
        return EFI_BUFFER_TOO_SMALL;
    }
    constexpr UINT32 attributes =
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    const UINT16 order = 1;
    status first =
        set_variable(u"Boot0001", EFI_GLOBAL_VARIABLE, attributes, option.used, option.bytes);
    status second =
        set_variable(u"BootOrder", EFI_GLOBAL_VARIABLE, attributes, sizeof order, &order);
    line l("bootoption");
    l.field("boot0001", first);
    l.field("bootorder", second);
    l.field("bytes", option.used);
    return first.is_error() ? first : second;
}

// --- a key --------------------------------------------------------------------------------

constexpr UINT64 key_wait_100ns = 100000000; // ten seconds

status wait_for_key() {
    EFI_EVENT events[2] = {system_table->ConIn->WaitForKey, nullptr};
    status s = create_event(EVT_TIMER, 0, &events[1]);
    if (s.is_error()) {
        return s;
    }
    s = set_timer(events[1], TimerRelative, key_wait_100ns);
    {
        line l("key");
        l.text(" waiting=1");
    }
    UINTN index = 0;
    if (s.is_success()) {
        s = wait_for_event(2, events, &index);
    }
    EFI_INPUT_KEY key = {};
    if (s.is_success()) {
        s = index == 0 ? status(system_table->ConIn->ReadKeyStroke(system_table->ConIn, &key))
                       : status(EFI_TIMEOUT);
    }
    close_event(events[1]);
    line l("key");
    l.field("status", s);
    l.field("scan", key.ScanCode, 4);
    l.field("char", key.UnicodeChar, 4);
    return s;
}

// The status asked for with status=HEX, or the probe's own.
status asked_status(const options& o, status own) {
    UINTN length = 0;
    const char* asked = find_value(o, "status=", &length);
    if (!asked) {
        return own;
    }
    UINTN value = 0;
    for (UINTN i = 0; i < length; ++i) {
        const char c = asked[i];
        value = value << 4 | static_cast<UINTN>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return static_cast<EFI_STATUS>(value);
}

options the_options;

} // namespace

extern "C" EFI_STATUS EFIAPI efi_main(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
    system_table = table;
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    status s = handle_protocol(image_handle, &image);
    if (s.is_error()) {
        return s.raw();
    }
    options& o = the_options;
    read_options(image, o);
    if (mode_is(o, "enroll")) {
        s = enroll();
        report_firmware(image);
    } else if (mode_is(o, "bootoption")) {
        s = write_boot_option(image_handle, o);
    } else if (mode_is(o, "key")) {
        s = wait_for_key();
    } else {
        report_firmware(image);
    }
    s = asked_status(o, s);
    {
        line l("done");
        l.field("status", s);
    }
    if (has_word(o, "exit")) {
        semihosting(semihosting_exit, reinterpret_cast<const void*>(application_exit));
    }
    return s.raw();
}
