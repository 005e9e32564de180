// The contracts the volume, LoadFile2 and PCI I/O doubles keep, as real firmware keeps them:
// the routines' tests pass only what the routines pass, and the entry's test relies on the
// rest.
#include "firmware_double.h"
#include "load_file2_double.h"
#include "pci_io_double.h"
#include "volume_double.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::firmware_double;
using pelko::testing::load_file2_double;
using pelko::testing::pci_io_double;
using pelko::testing::volume_double;

// The remaining device path that `LoadFile` accepts in the cases below. Its length bytes {4, 0}
// are little-endian for 4, the bare header with no data after it.
EFI_DEVICE_PATH_PROTOCOL end_node{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
// A path that names something after the match: a media node before the end.
EFI_DEVICE_PATH_PROTOCOL other_path[2] = {
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {4, 0}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
// Any information type but the file's own (this is the file system's).
constexpr EFI_GUID not_file_info = {
    0x09576e93, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

// One `LoadFile` call and its expected answer. `size_out` is what the size variable holds
// afterwards: the file's 5 bytes on success or too small a buffer, and the caller's own value on
// the other errors.
struct load_case {
    const char* name;
    EFI_DEVICE_PATH_PROTOCOL* path;
    bool boot_policy;
    std::optional<UINTN> size_in; // nullopt: a NULL BufferSize
    bool buffer;
    EFI_STATUS result;
    UINTN size_out;
};

void PrintTo(const load_case& c, std::ostream* os) {
    *os << c.name;
}

class LoadFile2Contract : public ::testing::TestWithParam<load_case> {};

// Each case makes a single call on a five-byte file, so a case differs from the others only by its
// arguments.
TEST_P(LoadFile2Contract, AnswersAsTheProtocolSays) {
    const auto& c = GetParam();
    firmware_double fw;
    load_file2_double provider(fw, {1, 2, 3, 4, 5});
    UINT8 buffer[8] = {};
    // With no `size_in` the variable still starts at 0, but the call gets a null pointer instead
    // of its address, so 0 is also what such a case expects back.
    UINTN size = c.size_in.value_or(0);
    const EFI_STATUS s =
        provider.protocol()->LoadFile(provider.protocol(), c.path, c.boot_policy,
                                      c.size_in ? &size : nullptr, c.buffer ? buffer : nullptr);
    EXPECT_EQ(s, c.result);
    EXPECT_EQ(size, c.size_out);
    if (s == EFI_SUCCESS) {
        // Only the first five bytes are compared, since `buffer` has room for eight and the larger
        // sizes fill no more than the file has.
        EXPECT_EQ(std::vector<UINT8>(buffer, buffer + 5), (std::vector<UINT8>{1, 2, 3, 4, 5}));
    }
}

// The first three cases pass a real buffer and, where there is a size at all, 8 bytes for a 5-byte
// file, so the refusal can only come from the argument under test. A size of 8 without a buffer
// still counts as too small and reports 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFile2Contract,
    ::testing::Values(
        load_case{"null_size", &end_node, false, {}, true, EFI_INVALID_PARAMETER, 0},
        load_case{"boot_policy", &end_node, true, 8, true, EFI_UNSUPPORTED, 8},
        load_case{"another_file", other_path, false, 8, true, EFI_NOT_FOUND, 8},
        load_case{"probe", &end_node, false, 0, false, EFI_BUFFER_TOO_SMALL, 5},
        load_case{"no_buffer_but_a_size", &end_node, false, 8, false, EFI_BUFFER_TOO_SMALL, 5},
        load_case{"buffer_too_small", &end_node, false, 4, true, EFI_BUFFER_TOO_SMALL, 5},
        load_case{"exact_buffer", &end_node, false, 5, true, EFI_SUCCESS, 5},
        load_case{"larger_buffer", &end_node, false, 8, true, EFI_SUCCESS, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test starts with one file in the volume and its root directory already open, so the root
// counts among the open files until a test closes it. `fw` is declared before `volume` because
// `volume` is built from it.
class VolumeContract : public ::testing::Test {
  protected:
    VolumeContract() {
        volume.add_file(u"dir\\a.dtb", {1, 2, 3});
        EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
        // The checks here are `EXPECT_EQ` because the fatal `ASSERT_` macros return from the
        // function, which a constructor does not allow.
        EXPECT_EQ(fw.handles().handle_protocol(volume.device(),
                                               &protocol_guid<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>,
                                               reinterpret_cast<VOID**>(&fs)),
                  EFI_SUCCESS);
        EXPECT_EQ(fs->OpenVolume(fs, &root), EFI_SUCCESS);
    }
    // Opens `name` from the root and checks the status on the spot, so callers that expect a
    // refusal can ignore the returned pointer.
    EFI_FILE_PROTOCOL* open(const CHAR16* name, EFI_STATUS expected = EFI_SUCCESS,
                            UINT64 mode = EFI_FILE_MODE_READ) {
        EFI_FILE_PROTOCOL* file = nullptr;
        EXPECT_EQ(root->Open(root, &file, name, mode, 0), expected);
        return file;
    }

    firmware_double fw;
    volume_double volume{fw};
    EFI_FILE_PROTOCOL* root = nullptr;
};

TEST_F(VolumeContract, OpensByExactPathForReadingOnly) {
    open(u"dir\\a.dtb");
    open(u"a.dtb", EFI_NOT_FOUND);
    open(u"dir/a.dtb", EFI_NOT_FOUND);
    open(u"dir\\a.dtb", EFI_WRITE_PROTECTED, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    // All four attempts are recorded, refused ones included, while the open count of 2 is the root
    // plus the one file that opened.
    EXPECT_EQ(volume.opened_names().size(), 4u);
    EXPECT_EQ(volume.open_count(), 2u);
    EXPECT_FALSE(volume.nothing_open());
}

TEST_F(VolumeContract, GetInfoTellsTheSizeItNeedsAndTheLeafName) {
    EFI_FILE_PROTOCOL* file = open(u"dir\\a.dtb");
    // Five characters of "a.dtb" and the terminator make 6 `CHAR16`, or 12 bytes after the fixed
    // part. The directory prefix is not counted.
    const UINTN needed = SIZE_OF_EFI_FILE_INFO + 6 * sizeof(CHAR16);
    // One byte short, so the first call fails and writes the needed size back; the second call
    // then passes `size` unchanged.
    UINTN size = needed - 1;
    // Aligned to 8 because the bytes are read through an `EFI_FILE_INFO` pointer, whose 64-bit
    // fields need it.
    alignas(8) UINT8 record[200] = {};
    EXPECT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, record), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, record), EFI_SUCCESS);
    const auto* info = reinterpret_cast<const EFI_FILE_INFO*>(record);
    EXPECT_EQ(info->Size, needed);
    EXPECT_EQ(info->FileSize, 3u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const CHAR16*>(record + SIZE_OF_EFI_FILE_INFO)),
              u"a.dtb");
    // `size` is still large enough here, so only the information type can cause the refusal.
    EXPECT_EQ(file->GetInfo(file, &not_file_info, &size, record), EFI_UNSUPPORTED);
}

TEST_F(VolumeContract, ReadGivesWhatIsLeftAndThenNothing) {
    EFI_FILE_PROTOCOL* file = open(u"dir\\a.dtb");
    UINT8 buffer[8] = {};
    UINTN size = 2;
    EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 2u);
    // `Read` replaced the size with the count it delivered, so it has to be set again before each
    // call.
    size = 8;
    // The position advanced by 2, so of the 8 bytes asked for only the third byte of the file
    // comes back, placed behind the first two.
    EXPECT_EQ(file->Read(file, &size, buffer + 2), EFI_SUCCESS);
    EXPECT_EQ(size, 1u);
    size = 8;
    // At the end of the file a read succeeds with a size of 0 and is no error.
    EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(std::vector<UINT8>(buffer, buffer + 3), (std::vector<UINT8>{1, 2, 3}));
}

TEST_F(VolumeContract, ASecondCloseAndAnUnmodelledMemberFailTheTest) {
    EFI_FILE_PROTOCOL* file = open(u"dir\\a.dtb");
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    // The macro passes only if the statement raises exactly one non-fatal failure containing the
    // given text, so the double's own complaint is what is tested and the returned status is
    // dropped.
    EXPECT_NONFATAL_FAILURE((void)file->Close(file), "closed before");
    EXPECT_NONFATAL_FAILURE((void)root->Flush(root), "File.Flush");
    // The fixture leaves the root open, so it must be closed too before nothing is open.
    EXPECT_EQ(root->Close(root), EFI_SUCCESS);
    EXPECT_TRUE(volume.nothing_open());
}

TEST(PciIoContract, ReadsAndWritesTheConfigurationSpaceWithinIt) {
    firmware_double fw;
    pci_io_double pci(fw);
    const EFI_HANDLE handle =
        pci.add({.bus = 2, .device = 3, .function = 1, .class_code = 0x0604, .command = 0x0107});
    EFI_PCI_IO_PROTOCOL* io = nullptr;
    ASSERT_EQ(fw.handles().handle_protocol(handle, &protocol_guid<EFI_PCI_IO_PROTOCOL>,
                                           reinterpret_cast<VOID**>(&io)),
              EFI_SUCCESS);
    // None of the expected numbers is 9, so a value the call failed to write would show.
    UINTN segment = 9, bus = 9, device = 9, function = 9;
    EXPECT_EQ(io->GetLocation(io, &segment, &bus, &device, &function), EFI_SUCCESS);
    EXPECT_EQ((std::vector<UINTN>{segment, bus, device, function}),
              (std::vector<UINTN>{0, 2, 3, 1}));

    UINT8 byte = 0;
    // The class code 0x0604 is stored low byte first: 0x04 at 0x0a and 0x06 at 0x0b.
    EXPECT_EQ(io->Pci.Read(io, EfiPciIoWidthUint8, 0x0b, 1, &byte), EFI_SUCCESS);
    EXPECT_EQ(byte, 0x06) << "the base class is the high byte of the word at 0x0a";
    UINT32 dword = 0;
    EXPECT_EQ(io->Pci.Read(io, EfiPciIoWidthUint32, 0x04, 1, &dword), EFI_SUCCESS);
    // The 32-bit read also takes in the Status register in its upper half, so the mask keeps the
    // Command register alone.
    EXPECT_EQ(dword & 0xffff, 0x0107u);
    UINT16 words[2] = {};
    // Two words from 0xfe would end at 0x102, past the 256 bytes; the whole read is refused
    // although the first word would fit. The next read is refused at an odd offset for a 16-bit
    // width.
    EXPECT_EQ(io->Pci.Read(io, EfiPciIoWidthUint16, 0xfe, 2, words), EFI_UNSUPPORTED);
    EXPECT_EQ(io->Pci.Read(io, EfiPciIoWidthUint16, 0x03, 1, words), EFI_UNSUPPORTED);

    const UINT16 command = 0x0103;
    EXPECT_EQ(io->Pci.Write(io, EfiPciIoWidthUint16, 0x04, 1, const_cast<UINT16*>(&command)),
              EFI_SUCCESS);
    EXPECT_EQ(pci.command(handle), 0x0103);
    ASSERT_EQ(pci.writes().size(), 1u);
    // The record keeps the bytes in memory order, so 0x0103 appears as 0x03, 0x01.
    EXPECT_EQ(pci.writes()[0].bytes, (std::vector<UINT8>{0x03, 0x01}));
}

} // namespace
