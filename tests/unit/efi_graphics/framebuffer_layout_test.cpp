// The framebuffer table's bytes for each pixel format, and the two helpers that turn the
// firmware's colour masks into bits per pixel, positions and sizes.
#include "framebuffer_table.h"
#include "graphics_modes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pelko::efi::fill_framebuffer_table;
using pelko::efi::framebuffer_table;
using pelko::efi::mask_position_and_width;
using pelko::efi::mode_bits_per_pixel;

struct bits_case {
    const char* name;
    // A plain integer rather than the enum, so a case can carry a value outside it, such as -1.
    INT32 format;
    EFI_PIXEL_BITMASK masks;
    uint8_t bits;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes.
void PrintTo(const bits_case& c, std::ostream* os) {
    *os << c.name;
}

class ModeBitsPerPixel : public ::testing::TestWithParam<bits_case> {};

TEST_P(ModeBitsPerPixel, SpansTheUsedBitsOfABitMaskMode) {
    EXPECT_EQ(mode_bits_per_pixel(GetParam().format, GetParam().masks), GetParam().bits);
}

// The masks are in the order red, green, blue, reserved: 5, 6 and 5 bits with nothing reserved, 16
// in all.
constexpr EFI_PIXEL_BITMASK rgb565{0xf800, 0x07e0, 0x001f, 0};
constexpr EFI_PIXEL_BITMASK xrgb8888{0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};

// Only PixelBitMask looks at the masks: "rgb" carries 565 masks and still gives 32. Otherwise the
// result runs from the lowest used bit to the highest, over all four masks. "gaps_count" uses bits
// 0 to 3 and 20 to 23 and gives 24, not 8; "above_bit_zero" uses bits 5 to 14 and gives 10, not
// 15. The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeBitsPerPixel,
    ::testing::Values(bits_case{"rgb", PixelRedGreenBlueReserved8BitPerColor, rgb565, 32},
                      bits_case{"bgr", PixelBlueGreenRedReserved8BitPerColor, {}, 32},
                      bits_case{"blt_only", PixelBltOnly, rgb565, 32},
                      bits_case{"negative_format", -1, rgb565, 32},
                      bits_case{"bit_mask_565", PixelBitMask, rgb565, 16},
                      bits_case{"bit_mask_8888", PixelBitMask, xrgb8888, 32},
                      bits_case{"bit_mask_without_bits", PixelBitMask, {}, 0},
                      bits_case{"gaps_count", PixelBitMask, {0x00f00000, 0, 0x0000000f, 0}, 24},
                      bits_case{"above_bit_zero", PixelBitMask, {0x7c00, 0x03e0, 0x0000, 0}, 10},
                      bits_case{"top_bit_alone", PixelBitMask, {0, 0, 0, 0x80000000}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct mask_case {
    uint32_t mask;
    uint8_t position;
    uint8_t size;
};

TEST(MaskPositionAndWidth, IsTheLowestBitAndTheSpanToTheHighest) {
    // Gaps inside a mask count here too: 0x101 has two bits set but spans bits 0 to 8, so its size
    // is 9. For 0x07e0 the lowest bit is 5 and the highest 10, which gives position 5 and size 6.
    for (const mask_case c : {mask_case{0, 0, 0}, mask_case{0x00ff0000, 16, 8}, mask_case{1, 0, 1},
                              mask_case{0x80000000, 31, 1}, mask_case{0xffffffff, 0, 32},
                              mask_case{0x00000101, 0, 9}, mask_case{0x07e0, 5, 6}}) {
        // Neither output starts at 0, so the mask of 0 passes only if the helper really writes
        // both.
        uint8_t position = 0xee;
        uint8_t size = 0xee;
        mask_position_and_width(c.mask, &position, &size);
        EXPECT_EQ(position, c.position) << std::hex << c.mask;
        EXPECT_EQ(size, c.size) << std::hex << c.mask;
    }
}

// The 64 bytes the kernel reads, written from offsets and widths, independently of the
// record's declaration: every byte not named is 0.
struct field {
    std::size_t at;
    // At most 4, because value has 32 bits and a longer field would shift past them.
    std::size_t width;
    uint32_t value;
};

// Lays out each value low byte first: 1024 at 0x12 with width 2 gives 0x00 at 0x12 and 0x04 at
// 0x13. Bits above the width are dropped, so a width of 70000 is expected as 4464. A field that
// runs past byte 63 makes at() throw.
std::array<uint8_t, 64> table_bytes(const std::vector<field>& fields) {
    std::array<uint8_t, 64> bytes{};
    for (const field& f : fields) {
        for (std::size_t i = 0; i < f.width; ++i) {
            bytes.at(f.at + i) = static_cast<uint8_t>(f.value >> (8 * i));
        }
    }
    return bytes;
}

struct geometry {
    uint32_t width;
    uint32_t height;
    // May exceed width when lines are padded; line sizes follow this value, not the visible width.
    uint32_t pixels_per_line;
    uint64_t base;
};

// Every field but the colour layout, depth, line and frame sizes and the feature bits.
std::vector<field> common(geometry g) {
    // The base is split in two: 0x120000000 puts 0x20000000 at 0x18 and 1 at 0x3a. The values at
    // 0x0f and 0x32 are the same in every case.
    return {{0x0f, 1, 0x70},     {0x12, 2, g.width},
            {0x14, 2, g.height}, {0x18, 4, static_cast<uint32_t>(g.base)},
            {0x32, 2, 1},        {0x3a, 4, static_cast<uint32_t>(g.base >> 32)}};
}

struct layout_case {
    const char* name;
    INT32 format;
    EFI_PIXEL_BITMASK masks;
    geometry g;
    // size and position of red, green, blue and reserved, the bytes at 0x26 to 0x2d
    std::array<uint8_t, 8> colours;
    // For a bit mask this is the sum of the four sizes, not the span that mode_bits_per_pixel
    // returns.
    uint16_t depth;
    uint16_t line_bytes;
    uint32_t frame_size;
    // Bit 0 is set in every case; bit 1 is added only where the base does not fit in 32 bits.
    uint32_t features;
};

void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name;
}

class FramebufferTableFill : public ::testing::TestWithParam<layout_case> {};

TEST_P(FramebufferTableFill, WritesThePackedLittleEndianFields) {
    const layout_case& c = GetParam();
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
    info.HorizontalResolution = c.g.width;
    info.VerticalResolution = c.g.height;
    info.PixelFormat = static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(c.format);
    info.PixelInformation = c.masks;
    info.PixelsPerScanLine = c.g.pixels_per_line;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{};
    mode.MaxMode = 1;
    mode.Info = &info;
    mode.SizeOfInfo = sizeof info;
    mode.FrameBufferBase = c.g.base;

    // Zeroed first, so a byte that the fill leaves alone matches the 0 expected for it. The
    // alignment lets the raw bytes be viewed as the table.
    alignas(8) std::array<uint8_t, 64> memory{};
    auto* table = reinterpret_cast<framebuffer_table*>(memory.data());
    fill_framebuffer_table(table, mode);

    std::vector<field> fields = common(c.g);
    fields.insert(fields.end(), {{0x16, 2, c.depth},
                                 {0x1c, 4, c.frame_size},
                                 {0x24, 2, c.line_bytes},
                                 {0x36, 4, c.features}});
    std::array<uint8_t, 64> want = table_bytes(fields);
    // The colour bytes go in as they stand, over the zeros that table_bytes left at 0x26 to 0x2d.
    std::memcpy(want.data() + 0x26, c.colours.data(), c.colours.size());
    // Comparing all 64 bytes also catches a write to a place that no field names.
    EXPECT_EQ(memory, want);
}

// At 32 bits per pixel a line takes 1024 * 4 = 4096 bytes.
constexpr geometry xga{1024, 768, 1024, 0x80000000};

// "bit_mask_565" has 832 pixels per line for 800 visible, so a line is 832 * 16 / 8 = 1664 bytes.
// "bit_mask_with_gaps" has depth 2 + 2 + 2 = 6, and 5 * 6 = 30 bits round down to 3 bytes.
// "line_of_64_kib" needs 65536 bytes, whose low 16 bits are 0, so the frame size is 0 too. In
// "sizes_beyond_16_bits" the line of 68000 is stored as 2464 and the height of 65537 as 1, which
// makes the frame 2464 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramebufferTableFill,
    ::testing::Values(
        layout_case{"rgb",
                    PixelRedGreenBlueReserved8BitPerColor,
                    {},
                    xga,
                    {8, 0, 8, 8, 8, 16, 8, 24},
                    32,
                    4096,
                    4096 * 768,
                    1},
        layout_case{"bgr",
                    PixelBlueGreenRedReserved8BitPerColor,
                    {},
                    xga,
                    {8, 16, 8, 8, 8, 0, 8, 24},
                    32,
                    4096,
                    4096 * 768,
                    1},
        layout_case{
            "other_format_as_bgr", 7, {}, xga, {8, 16, 8, 8, 8, 0, 8, 24}, 32, 4096, 4096 * 768, 1},
        layout_case{"bit_mask_8888",
                    PixelBitMask,
                    xrgb8888,
                    xga,
                    {8, 16, 8, 8, 8, 0, 8, 24},
                    32,
                    4096,
                    4096 * 768,
                    1},
        layout_case{"bit_mask_565",
                    PixelBitMask,
                    rgb565,
                    {800, 600, 832, 0x40000000},
                    {5, 11, 6, 5, 5, 0, 0, 0},
                    16,
                    1664,
                    1664 * 600,
                    1},
        // The depth is the sum of the sizes, and a line of bits rounds down to bytes.
        layout_case{"bit_mask_with_gaps",
                    PixelBitMask,
                    {0x3, 0x30, 0x300, 0},
                    {5, 768, 5, 0x80000000},
                    {2, 0, 2, 4, 2, 8, 0, 0},
                    6,
                    3,
                    3 * 768,
                    1},
        layout_case{"base_above_4_gib",
                    PixelRedGreenBlueReserved8BitPerColor,
                    {},
                    {640, 480, 640, 0x120000000ull},
                    {8, 0, 8, 8, 8, 16, 8, 24},
                    32,
                    2560,
                    2560 * 480,
                    3},
        // line_bytes keeps its low 16 bits and frame_size is formed from what is stored.
        layout_case{"line_of_64_kib",
                    PixelRedGreenBlueReserved8BitPerColor,
                    {},
                    {16384, 2, 16384, 0x80000000},
                    {8, 0, 8, 8, 8, 16, 8, 24},
                    32,
                    0,
                    0,
                    1},
        layout_case{"sizes_beyond_16_bits",
                    PixelRedGreenBlueReserved8BitPerColor,
                    {},
                    {70000, 65537, 17000, 0x80000000},
                    {8, 0, 8, 8, 8, 16, 8, 24},
                    32,
                    static_cast<uint16_t>(17000 * 4),
                    static_cast<uint32_t>(68000 - 65536) * 1,
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
