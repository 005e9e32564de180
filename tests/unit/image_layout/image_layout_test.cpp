// The built boot image read field by field as boot loaders and UEFI firmware read it: the
// A32 prologue, the boot-image header, the PE/COFF headers, the extension table with its
// KLSZ entry, the payload stream with the size word behind it, and the address table that
// opens .data. The image, the kernel packed into it and the zero-initialised size it was
// packed with are given by the environment (PELKO_IMAGE, PELKO_IMAGE_KERNEL,
// PELKO_IMAGE_KERNEL_BSS), which CMake sets from its cache.
#include "image_file.h"
#include "layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks the image by following its own offsets. The header constants lead to the .data section
// header, whose address gives data_start(), and the address table found there names the payload;
// the word at 0x38 leads to the extension table and through it to the size word. Fields with one
// right value are listed as rows for expect_fields, the others are checked as ranges or against
// each other. The fixture loads both files once and shares them among the tests. A read outside a
// file gives 0, so a bad offset shows up as a wrong value.
constexpr uint32_t pe_offset = 0x40;
constexpr uint32_t coff_header = pe_offset + 4;
constexpr uint32_t optional_header = coff_header + 20;
// 0x90 is the optional header's size: 96 bytes of fields and six data directories of 8 bytes each.
// The table thus starts at 0xe8.
constexpr uint32_t section_table = optional_header + 0x90;
constexpr uint32_t text_header = section_table;
constexpr uint32_t data_header = section_table + 40;
constexpr uint32_t headers_end = PE_HEADERS_SIZE;

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return value ? value : "";
}

// Both files are loaded once for the suite, whose tests only read them. The accessors follow
// offsets stored in the image, so they mean something only after SetUp has found the files
// non-empty; its ASSERTs keep the test body from running otherwise.
class ImageLayout : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        image_path_ = from_environment("PELKO_IMAGE");
        kernel_path_ = from_environment("PELKO_IMAGE_KERNEL");
        image_ = new ImageFile(ImageFile::load(image_path_));
        kernel_ = new ImageFile(ImageFile::load(kernel_path_));
    }
    static void TearDownTestSuite() {
        delete image_;
        delete kernel_;
    }
    void SetUp() override {
        ASSERT_FALSE(image_->empty())
            << "no boot image at '" << image_path_
            << "': build the image preset first (or set PELKO_IMAGE_FILE)";
        ASSERT_FALSE(kernel_->empty()) << "no packed kernel at '" << kernel_path_ << "'";
    }

    const ImageFile& image() const { return *image_; }
    // The .data header's VirtualAddress, used as a file offset as well; SectionHeadersMatchTheFile
    // checks that PointerToRawData is the same number.
    uint32_t data_start() const { return image().u32(data_header + 12); }
    uint32_t table_offset() const { return image().u32(0x38); }
    // The third word of the extension table, after the entry's length and tag.
    uint32_t size_word_offset() const { return image().u32(table_offset() + 8); }

    static inline std::string image_path_, kernel_path_;
    static inline ImageFile* image_ = nullptr;
    static inline ImageFile* kernel_ = nullptr;
};

// The words of rebase_table by name, from the one list the image's table is made of.
#define REBASE_WORD_ENUMERATOR(name) name,
// Enumerators count from 0 in list order, so each value is the word's index in the table.
enum class rebase_word : uint32_t { REBASE_TABLE(REBASE_WORD_ENUMERATOR) };
#define REBASE_WORD_NAME(name) #name,
constexpr const char* rebase_word_names[] = {REBASE_TABLE(REBASE_WORD_NAME)};

struct Field {
    const char* name;
    uint32_t offset;
    int width; // bytes: 1, 2 or 4
    uint32_t value;
};

uint32_t read(const ImageFile& f, const Field& field) {
    switch (field.width) {
    case 1:
        return f.u8(field.offset);
    case 2:
        return f.u16(field.offset);
    // Any width other than 1 or 2 is read as four bytes.
    default:
        return f.u32(field.offset);
    }
}

void expect_fields(const ImageFile& f, std::initializer_list<Field> fields) {
    for (const Field& field : fields) {
        // EXPECT rather than ASSERT, so that one run shows all the wrong fields.
        EXPECT_EQ(read(f, field), field.value)
            << field.name << " at 0x" << std::hex << field.offset;
    }
}

TEST_F(ImageLayout, PrologueHoldsTheDosSignatureAndBranchesToTheHead) {
    EXPECT_EQ(image().text(0, 2), "MZ");
    // Stored little-endian, 0xe2255a4d is the bytes 4d 5a 25 e2, hence the "MZ"; done twice, the
    // exclusive or restores its register. The branch counts from its own address plus 8: 0x28 + 4
    // * 0x3f6 = 0x1000.
    expect_fields(image(), {{"cancelling eor", 0x00, 4, 0xe2255a4d},
                            {"cancelling eor", 0x04, 4, 0xe2255a4d},
                            {"no-op", 0x08, 4, 0xe1a00000},
                            {"no-op", 0x0c, 4, 0xe1a00000},
                            {"no-op", 0x10, 4, 0xe1a00000},
                            {"no-op", 0x14, 4, 0xe1a00000},
                            {"no-op", 0x18, 4, 0xe1a00000},
                            {"no-op", 0x1c, 4, 0xe1a00000},
                            {"branch to 0x1000", 0x20, 4, 0xea0003f6}});
}

TEST_F(ImageLayout, BootImageHeaderWords) {
    expect_fields(image(), {{"image_magic", 0x24, 4, 0x016f2818},
                            {"load_start", 0x28, 4, 0},
                            {"load_end = file size", 0x2c, 4, uint32_t(image().size())},
                            {"byte_order_flag", 0x30, 4, 0x04030201},
                            {"table_magic", 0x34, 4, 0x45454545},
                            {"pe_header_offset", 0x3c, 4, pe_offset}});
    // The same word seen as bytes: lowest first, as a little-endian image must have it.
    EXPECT_EQ(image().text(0x30, 4), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(table_offset() % 4, 0u);
    EXPECT_GT(table_offset(), headers_end);
    EXPECT_LT(table_offset(), data_start());
}

TEST_F(ImageLayout, CoffAndOptionalHeaderFields) {
    const uint32_t text_size = data_start() - headers_end;
    // The virtual size, not the file's: the zero-initialised part is counted as initialised data,
    // which is why SizeOfUninitializedData is 0 and SizeOfImage ends at data_start() plus this.
    const uint32_t data_virtual = image().u32(data_header + 8);
    EXPECT_EQ(image().text(pe_offset, 4), std::string("PE\0\0", 4));
    expect_fields(image(), {{"Machine", coff_header + 0, 2, 0x1c2},
                            {"NumberOfSections", coff_header + 2, 2, 2},
                            {"TimeDateStamp", coff_header + 4, 4, 0},
                            {"PointerToSymbolTable", coff_header + 8, 4, 0},
                            {"NumberOfSymbols", coff_header + 12, 4, 0},
                            {"SizeOfOptionalHeader", coff_header + 16, 2, 0x90},
                            {"Characteristics", coff_header + 18, 2, 0x306},
                            {"Magic", optional_header + 0, 2, 0x10b},
                            {"MajorLinkerVersion", optional_header + 2, 1, 0x02},
                            {"MinorLinkerVersion", optional_header + 3, 1, 0x14},
                            {"SizeOfCode", optional_header + 4, 4, text_size},
                            {"SizeOfInitializedData", optional_header + 8, 4, data_virtual},
                            {"SizeOfUninitializedData", optional_header + 12, 4, 0},
                            {"BaseOfCode", optional_header + 20, 4, 0x1000},
                            {"BaseOfData", optional_header + 24, 4, data_start()},
                            {"ImageBase", optional_header + 28, 4, 0},
                            {"SectionAlignment", optional_header + 32, 4, 0x1000},
                            {"FileAlignment", optional_header + 36, 4, 0x200},
                            {"MajorOperatingSystemVersion", optional_header + 40, 2, 0},
                            {"MinorOperatingSystemVersion", optional_header + 42, 2, 0},
                            {"MajorImageVersion", optional_header + 44, 2, 1},
                            {"MinorImageVersion", optional_header + 46, 2, 0},
                            {"MajorSubsystemVersion", optional_header + 48, 2, 0},
                            {"MinorSubsystemVersion", optional_header + 50, 2, 0},
                            {"Win32VersionValue", optional_header + 52, 4, 0},
                            {"SizeOfImage", optional_header + 56, 4, data_start() + data_virtual},
                            {"SizeOfHeaders", optional_header + 60, 4, headers_end},
                            {"CheckSum", optional_header + 64, 4, 0},
                            {"Subsystem", optional_header + 68, 2, 10},
                            {"DllCharacteristics", optional_header + 70, 2, 0},
                            {"SizeOfStackReserve", optional_header + 72, 4, 0},
                            {"SizeOfStackCommit", optional_header + 76, 4, 0},
                            {"SizeOfHeapReserve", optional_header + 80, 4, 0},
                            {"SizeOfHeapCommit", optional_header + 84, 4, 0},
                            {"LoaderFlags", optional_header + 88, 4, 0},
                            {"NumberOfRvaAndSizes", optional_header + 92, 4, 6}});
    // The directories start 96 bytes in, each an address and a size; six of them end exactly at
    // the section table.
    for (uint32_t d = 0; d < 6; ++d) {
        EXPECT_EQ(image().u32(optional_header + 96 + 8 * d), 0u) << "data directory " << d;
        EXPECT_EQ(image().u32(optional_header + 100 + 8 * d), 0u) << "data directory " << d;
    }
    const uint32_t entry = image().u32(optional_header + 16);
    // A set lowest bit would mean Thumb code on ARM.
    EXPECT_EQ(entry % 2, 0u) << "AddressOfEntryPoint must name an A32 routine";
    EXPECT_GE(entry, headers_end);
    EXPECT_LT(entry, table_offset()) << "AddressOfEntryPoint must lie in the code";
}

TEST_F(ImageLayout, SectionHeadersMatchTheFile) {
    const uint32_t start = data_start();
    const uint32_t raw = image().u32(data_header + 16);
    const uint32_t data_virtual = image().u32(data_header + 8);
    EXPECT_EQ(image().text(text_header, 8), std::string(".text\0\0\0", 8));
    EXPECT_EQ(image().text(data_header, 8), std::string(".data\0\0\0", 8));
    // In both sections the file offset equals the address in the image. The other tests count on
    // it when they use addresses stored in the image to read the file.
    expect_fields(image(),
                  {{".text VirtualSize", text_header + 8, 4, start - headers_end},
                   {".text VirtualAddress", text_header + 12, 4, 0x1000},
                   {".text SizeOfRawData", text_header + 16, 4, start - headers_end},
                   {".text PointerToRawData", text_header + 20, 4, 0x1000},
                   {".text PointerToRelocations", text_header + 24, 4, 0},
                   {".text PointerToLinenumbers", text_header + 28, 4, 0},
                   {".text relocation and line counts", text_header + 32, 4, 0},
                   {".text Characteristics", text_header + 36, 4, 0x60000020},
                   {".data SizeOfRawData", data_header + 16, 4, uint32_t(image().size()) - start},
                   {".data PointerToRawData", data_header + 20, 4, start},
                   {".data PointerToRelocations", data_header + 24, 4, 0},
                   {".data PointerToLinenumbers", data_header + 28, 4, 0},
                   {".data relocation and line counts", data_header + 32, 4, 0},
                   {".data Characteristics", data_header + 36, 4, 0xc0000040}});
    EXPECT_EQ(start % 0x1000, 0u);
    EXPECT_EQ(raw % 0x200, 0u);
    EXPECT_EQ(data_virtual % 0x200, 0u);
    // .data's VirtualSize covers bss, the 4 KiB stack and the 64 KiB boot heap behind it,
    // rounded up to 0x200: firmware allocates the heap with the image.
    EXPECT_GE(data_virtual, raw + STACK_SIZE + BOOT_HEAP_SIZE);
    EXPECT_EQ(image().size(), size_t(start) + raw) << "the file must end at load_end";
}

TEST_F(ImageLayout, HeaderFillIsTwoNoOpsThenZeros) {
    // 0x138 is where the second section header ends: 0xe8 plus two headers of 40 bytes.
    EXPECT_EQ(image().u32(0x138), A32_NOP);
    EXPECT_EQ(image().u32(0x13c), A32_NOP);
    for (uint32_t at = 0x140; at < headers_end; ++at) {
        ASSERT_EQ(image().u8(at), 0) << "header fill at 0x" << std::hex << at;
    }
}

TEST_F(ImageLayout, ExtensionTableHasKlszThenTheEndWord) {
    const uint32_t t = table_offset();
    uint32_t entries = 0;
    uint32_t at = t;
    // Steps from entry to entry by the length word, which counts words including itself, until a
    // zero word. The bounds check and the limit of 16 end the walk even when the table is damaged.
    while (image().holds(at, 4) && image().u32(at) != 0 && entries < 16) {
        ASSERT_GE(image().u32(at), 2u) << "entry length counts its length and tag words";
        at += 4 * image().u32(at);
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // One entry of six words: length, tag, size word offset, zero-initialised size, kernel offset,
    // heap size.
    EXPECT_EQ(at, t + 24) << "the end word follows the one entry";
    expect_fields(image(), {{"KLSZ length", t, 4, KLSZ_WORDS},
                            {"kernel offset", t + 16, 4, KERNEL_OFFSET},
                            {"heap size", t + 20, 4, BOOT_HEAP_SIZE},
                            {"end", t + 24, 4, 0}});
    EXPECT_EQ(image().text(t + 4, 4), "KLSZ");
    // Base 0 lets the variable hold decimal or 0x notation.
    EXPECT_EQ(image().u32(t + 12),
              std::strtoul(from_environment("PELKO_IMAGE_KERNEL_BSS").c_str(), nullptr, 0))
        << "the zero-initialised size the kernel was packed with";
}

TEST_F(ImageLayout, PayloadIsOneXzStreamFollowedByTheSizeWord) {
    const uint32_t size_word = size_word_offset();
    // Needed because a read outside the file returns 0, which would only show as a wrong length.
    ASSERT_TRUE(image().holds(size_word, 4));
    EXPECT_EQ(image().u32(size_word), uint32_t(kernel_->size()))
        << "the size word must equal the packed kernel's length";
    EXPECT_EQ(image().text(size_word - 2, 2), "YZ") << "the stream footer ends at the size word";
    // The stream starts at the address table's payload_start word; its end follows the
    // size word (payload_end), and nothing but zero fill follows up to .data.
    const uint32_t start = image().u32(data_start() + 8);
    // Offsets 0 and 8 are fixed here, not taken from rebase_word: if the order of REBASE_TABLE
    // changes, these two reads must follow.
    const uint32_t end = image().u32(data_start());
    EXPECT_EQ(end, size_word + 4);
    EXPECT_EQ((size_word - start) % 4, 0u) << "the stream's length is a multiple of 4";
    // The literal is split because \xfd would otherwise take the 7 as a further hex digit, and the
    // length is given to keep the trailing zero byte.
    EXPECT_EQ(image().text(start, 6), std::string("\xfd"
                                                  "7zXZ\0",
                                                  6));
    EXPECT_EQ(image().u16(start + 6), 0x0100) << "stream flags: CRC32 check";
    // Block header: size byte, flags (two filters; the optional sizes are skipped), the ARM
    // branch converter without properties, then LZMA2 with one property byte: 32 MiB.
    const uint32_t block = start + 12;
    const unsigned char flags = image().u8(block + 1);
    // The mask drops the two bits for the optional sizes; what is left is the number of filters
    // less one, with the reserved bits zero.
    EXPECT_EQ(flags & 0x3f, 0x01) << "one block header naming two filters";
    uint32_t filters = block + 2;
    for (unsigned char size_flag : {0x40, 0x80}) {
        if (flags & size_flag) {
            // Each size is a variable-length integer whose bytes have the top bit set except the
            // last, so 80 01 is skipped as two bytes.
            while (image().u8(filters++) & 0x80) {
            }
        }
    }
    // The dictionary byte 0x1a is 26: even, so 2 shifted left by 26 / 2 + 11 = 24, which is 32
    // MiB.
    expect_fields(image(), {{"ARM branch converter", filters, 1, 0x07},
                            {"its properties size", filters + 1, 1, 0x00},
                            {"LZMA2", filters + 2, 1, 0x21},
                            {"its properties size", filters + 3, 1, 0x01},
                            {"dictionary 32 MiB", filters + 4, 1, 0x1a}});
    // The footer's backward size and flags: one stream, CRC32, no padding after "YZ".
    EXPECT_EQ(image().u16(size_word - 4), 0x0100) << "footer stream flags";
    for (uint32_t at = end; at < data_start(); ++at) {
        ASSERT_EQ(image().u8(at), 0) << "fill after the payload at 0x" << std::hex << at;
    }
}

TEST_F(ImageLayout, AddressTableNamesObjectsInsideTheImage) {
    const uint32_t start = data_start();
    const uint32_t load_end = uint32_t(image().size());
    const uint32_t stack_top_bound = start + image().u32(data_header + 8);
    // Upper limits, not exact ends: the section's virtual size also takes in the boot heap behind
    // the stack and the rounding, so heap_start fits below this too.
    const uint32_t bss_end_bound = stack_top_bound - STACK_SIZE;
    struct Bounds {
        uint32_t low, high; // the object must lie in [low, high)
    };
    // Every word of the table, in the order the image's table is assembled in.
    const auto bounds = [&](rebase_word w) -> Bounds {
        switch (w) {
        case rebase_word::payload_end:
            // A range of one value: the word must point just past the 4-byte size word.
            return {size_word_offset() + 4, size_word_offset() + 5};
        case rebase_word::payload_start:
            return {headers_end, size_word_offset()};
        case rebase_word::halt_with_message:
            return {headers_end, table_offset()};
        case rebase_word::crc32_table:
            // The table is 1024 bytes long, so its start must be at most the bound less 1024 for
            // the last byte to lie inside.
            return {load_end, bss_end_bound - 1023};
        case rebase_word::heap_next:
        case rebase_word::heap_live_count:
        case rebase_word::heap_end:
        case rebase_word::stored_kernel_address:
        case rebase_word::machine_number:
        case rebase_word::heap_start:
            return {load_end, bss_end_bound};
        }
        // No value is below 0, so a word added to REBASE_TABLE without a case here fails the test.
        return {0, 0};
    };
    for (uint32_t i = 0; i < REBASE_TABLE_WORDS; ++i) {
        const Bounds b = bounds(static_cast<rebase_word>(i));
        const uint32_t value = image().u32(start + 4 * i);
        EXPECT_GE(value, b.low) << rebase_word_names[i];
        EXPECT_LT(value, b.high) << rebase_word_names[i];
    }
}

} // namespace
