/*
 * Turns firmware statuses into text for test messages. Both PrintTo overloads go through
 * status_name(), so a raw EFI_STATUS and the wrapped pelko::efi::status print alike. A code found
 * in the table gives its name, and one that is not gives a hexadecimal form.
 */
#include "status_printer.h"

#include <cstdio>
#include <utility>

namespace pelko::testing {

std::string status_name(EFI_STATUS status) {
    // Error codes carry the top bit and warnings do not, so EFI_LOAD_ERROR and
    // EFI_WARN_UNKNOWN_GLYPH, both number 1 in their class, remain distinct entries. A code left
    // out of this table still prints, only as a number.
    static constexpr std::pair<EFI_STATUS, const char*> names[] = {
        {EFI_SUCCESS, "EFI_SUCCESS"},
        {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
        {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
        {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
        {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
        {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
        {EFI_NOT_READY, "EFI_NOT_READY"},
        {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
        {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
        {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
        {EFI_VOLUME_CORRUPTED, "EFI_VOLUME_CORRUPTED"},
        {EFI_VOLUME_FULL, "EFI_VOLUME_FULL"},
        {EFI_NO_MEDIA, "EFI_NO_MEDIA"},
        {EFI_MEDIA_CHANGED, "EFI_MEDIA_CHANGED"},
        {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
        {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
        {EFI_NO_RESPONSE, "EFI_NO_RESPONSE"},
        {EFI_NO_MAPPING, "EFI_NO_MAPPING"},
        {EFI_TIMEOUT, "EFI_TIMEOUT"},
        {EFI_NOT_STARTED, "EFI_NOT_STARTED"},
        {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
        {EFI_ABORTED, "EFI_ABORTED"},
        {EFI_ICMP_ERROR, "EFI_ICMP_ERROR"},
        {EFI_TFTP_ERROR, "EFI_TFTP_ERROR"},
        {EFI_PROTOCOL_ERROR, "EFI_PROTOCOL_ERROR"},
        {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
        {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
        {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
        {EFI_END_OF_MEDIA, "EFI_END_OF_MEDIA"},
        {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
        {EFI_INVALID_LANGUAGE, "EFI_INVALID_LANGUAGE"},
        {EFI_COMPROMISED_DATA, "EFI_COMPROMISED_DATA"},
        {EFI_IP_ADDRESS_CONFLICT, "EFI_IP_ADDRESS_CONFLICT"},
        {EFI_HTTP_ERROR, "EFI_HTTP_ERROR"},
        {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
        {EFI_WARN_DELETE_FAILURE, "EFI_WARN_DELETE_FAILURE"},
        {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE"},
        {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
        {EFI_WARN_STALE_DATA, "EFI_WARN_STALE_DATA"},
        {EFI_WARN_FILE_SYSTEM, "EFI_WARN_FILE_SYSTEM"},
        {EFI_WARN_RESET_REQUIRED, "EFI_WARN_RESET_REQUIRED"},
    };
    for (const auto& [code, name] : names) {
        if (code == status) {
            return name;
        }
    }
    // Room for the longest result: 9 characters of prefix, 16 hexadecimal digits and the
    // terminator make 26. The cast matches %llx whatever integer type EFI_STATUS is; an unlisted
    // 0x2a gives "status 0x2a".
    char text[32];
    std::snprintf(text, sizeof text, "status 0x%llx", static_cast<unsigned long long>(status));
    return text;
}

} // namespace pelko::testing

void PrintTo(EFI_STATUS status, std::ostream* out) {
    *out << pelko::testing::status_name(status);
}

namespace pelko::efi {
// Has to stay in the namespace of its argument type, or argument-dependent lookup would not find
// it.
void PrintTo(status s, std::ostream* out) {
    *out << pelko::testing::status_name(s.raw());
}
} // namespace pelko::efi
