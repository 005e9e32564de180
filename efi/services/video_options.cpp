#include "video_options.h"

#include "char_class.h"
#include "primitives.h"
#include "text.h"

namespace pelko::efi {

// Zero-initialised, and in .data like every variable of the UEFI side.
[[gnu::section(".data")]] video_request_record video_request = {};

int starts_with(const char* s, const char* prefix) {
    return strncmp(s, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

namespace {

// Each form below is tried at the start of an item. On a match it writes the record and
// returns where the next item starts; otherwise it returns NULL and has written nothing.

bool ends_item(char c) {
    return c == 0 || c == ',';
}

// The comma that ends an item goes with it.
const char* after_item(const char* end) {
    return *end == ',' ? end + 1 : end;
}

// Only '0' to '9', as string_to_u64 reads them: no sign and no white space may open a
// number here.
bool is_decimal_digit(char c) {
    return has_class(c, char_class::digit);
}

const char* mode_number(const char* item) {
    constexpr char word[] = "mode=";
    if (!starts_with(item, word)) {
        return nullptr;
    }
    char* end;
    const uint64_t number = string_to_u64(item + sizeof word - 1, &end, 0);
    if (!ends_item(*end)) {
        return nullptr;
    }
    video_request.kind = video_by_number;
    video_request.number_or_width = static_cast<uint32_t>(number);
    return after_item(end);
}

const char* resolution(const char* item) {
    if (!is_decimal_digit(*item)) {
        return nullptr;
    }
    char* p;
    const uint64_t width = string_to_u64(item, &p, 10);
    if (p[0] != 'x' || !is_decimal_digit(p[1])) {
        return nullptr;
    }
    const uint64_t height = string_to_u64(p + 1, &p, 10);

    int32_t pixel_format = video_any_pixel_format;
    uint8_t bpp = 0;
    if (*p == '-') {
        ++p;
        if (starts_with(p, "rgb")) {
            pixel_format = video_rgb_pixel_format;
            p += 3;
        } else if (starts_with(p, "bgr")) {
            pixel_format = video_bgr_pixel_format;
            p += 3;
        } else if (is_decimal_digit(*p)) {
            bpp = static_cast<uint8_t>(string_to_u64(p, &p, 10));
        } else {
            return nullptr;
        }
    }
    if (!ends_item(*p)) {
        return nullptr;
    }
    video_request.kind = video_by_resolution;
    video_request.number_or_width = static_cast<uint32_t>(width);
    video_request.height = static_cast<uint32_t>(height);
    video_request.pixel_format = pixel_format;
    video_request.bpp = bpp;
    return after_item(p);
}

// "auto" and "list": the word alone, nothing written but the kind.
const char* bare_word(const char* item, const char* word, video_kind kind) {
    const size_t n = strlen(word);
    if (!starts_with(item, word) || !ends_item(item[n])) {
        return nullptr;
    }
    video_request.kind = kind;
    return after_item(item + n);
}

const char* skip_item(const char* item) {
    const char* p = item;
    while (!ends_item(*p)) {
        ++p;
    }
    return after_item(p);
}

} // namespace

void parse_video_options(const char* text) {
    const char* item = text;
    while (*item != 0) {
        const char* next = mode_number(item);
        if (next == nullptr) {
            next = resolution(item);
        }
        if (next == nullptr) {
            next = bare_word(item, "auto", video_auto);
        }
        if (next == nullptr) {
            next = bare_word(item, "list", video_list);
        }
        if (next == nullptr) {
            next = skip_item(item);
        }
        item = next;
    }
}

} // namespace pelko::efi
