// The option parser: the option table's rows and their order, the "efi" items, the "video"
// prefix, quotes, the 1023-byte copy limit, and a failed copy that changes nothing.
#include <gtest/gtest.h>

#include "boot_options.h"
#include "console_output.h"
#include "firmware_double.h"
#include "video_options.h"
#include "video_request_print.h"

#include <ostream>
#include <string>
#include <tuple>

namespace {

using namespace pelko::efi;
using pelko::testing::firmware_double;

// Drives parse_boot_options with whole command lines and checks the globals it leaves behind: the
// log level and three flags, gathered into one comparable option_state, and the video_request
// record. The fixture puts these back to their load values around each test, and the table loops
// reset what their rows can change, because the parser writes only what a line names. The firmware
// double supplies the pool and the console, so allocations, frees and output can be checked too.
struct option_state {
    int32_t level;
    uint8_t noinitrd;
    uint8_t novamap;
    uint8_t pci_dma;

    friend bool operator==(const option_state& a, const option_state& b) {
        return std::tie(a.level, a.noinitrd, a.novamap, a.pci_dma) ==
               std::tie(b.level, b.noinitrd, b.novamap, b.pci_dma);
    }
    friend void PrintTo(const option_state& s, std::ostream* os) {
        *os << "{log_level " << s.level << ", noinitrd " << int{s.noinitrd} << ", novamap "
            << int{s.novamap} << ", disable_early_pci_dma " << int{s.pci_dma} << "}";
    }
};

// Level 7 differs from the 4 that quiet sets and the 10 that efi=debug sets, so a row that wants 7
// shows that neither took effect.
constexpr option_state load_state{7, 0, 0, 0};

option_state current_state() {
    return {log_level, noinitrd_flag, novamap_flag, disable_early_pci_dma_flag};
}

void set_state(const option_state& s) {
    log_level = s.level;
    noinitrd_flag = s.noinitrd;
    novamap_flag = s.novamap;
    disable_early_pci_dma_flag = s.pci_dma;
}

class BootOptions : public ::testing::Test {
  protected:
    // The globals outlive a test, so they are reset here against whatever ran before and in the
    // destructor for whatever runs next in the same program.
    BootOptions() { reset(); }
    ~BootOptions() override { reset(); }
    static void reset() {
        set_state(load_state);
        video_request = {};
    }

    firmware_double fw;
};

// Later words win: quiet efi=debug ends at 10, efi=debug quiet at 4. Only a bare -- ends the
// options, so --=x quiet still gives 4. Each efi= value sets novamap afresh from its own items, so
// efi=novamap efi=debug ends with 0. The early PCI DMA flag instead survives a later efi= value
// that does not name it, and inside one value the no_ form wins in either order.
TEST_F(BootOptions, OptionsSetTheLevelAndFlagsInTheOrderTheyStand) {
    struct {
        const char* line;
        option_state want;
    } const rows[] = {
        {"", load_state},
        {" \t \r\v\f", load_state},
        {"quiet", {4, 0, 0, 0}},
        {"quiet=no", {4, 0, 0, 0}},
        {"Quiet QUIET quiet2 xquiet", load_state},
        {"noinitrd", {7, 1, 0, 0}},
        {"noinitrd=0", {7, 1, 0, 0}},
        {"nokaslr nokaslr=1", load_state},
        {"-- quiet", load_state},
        {"quiet -- noinitrd", {4, 0, 0, 0}},
        {"--=x quiet", {4, 0, 0, 0}},
        {"--= noinitrd", {7, 1, 0, 0}},
        {"efi=debug", {10, 0, 0, 0}},
        {"quiet efi=debug", {10, 0, 0, 0}},
        {"efi=debug quiet", {4, 0, 0, 0}},
        {"efi=novamap", {7, 0, 1, 0}},
        {"efi=novamap efi=debug", {10, 0, 0, 0}},
        {"efi=novamap efi=", {7, 0, 0, 0}},
        {"efi=novamap efi", {7, 0, 1, 0}},
        {"efi=novamap efi=nochunk", {7, 0, 0, 0}},
        {"efi=xnovamap efi=novamapx efi=anovamapb efi=NOVAMAP", load_state},
        {"efi=nochunk,novamap,disable_early_pci_dma,debug", {10, 0, 1, 1}},
        {"efi=disable_early_pci_dma,no_disable_early_pci_dma", load_state},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma", load_state},
        {"efi=disable_early_pci_dma efi=novamap", {7, 0, 1, 1}},
        {"efi=disable_early_pci_dma efi=no_disable_early_pci_dma", load_state},
        {"efi=disable_early_pci_dmax efi=debugx,xdebug", load_state},
        {"efi=novamap, efi=,debug", {10, 0, 0, 0}},
        {"\"quiet\"", {4, 0, 0, 0}},
        {"\"efi=debug,novamap\"", {10, 0, 1, 0}},
        {"efi=\"novamap,debug\"", {10, 0, 1, 0}},
        {"\"no initrd\" \"quiet x\"", load_state},
        {"dtb=a.dtb initrd=x root=/dev/vda quiet", {4, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        set_state(load_state);
        ASSERT_EQ(parse_boot_options(r.line), EFI_SUCCESS) << r.line;
        EXPECT_EQ(current_state(), r.want) << "'" << r.line << "'";
    }
    EXPECT_TRUE(fw.nothing_outstanding());
}

// Only "efi" values assign novamap_flag; nothing else clears a flag or resets the level.
TEST_F(BootOptions, OptionsLeaveWhatTheyDoNotNameAlone) {
    // Every field starts away from its load value, so a line that cleared a flag or reset the
    // level would show.
    const option_state set{10, 1, 1, 1};
    for (const char* line : {"", "nokaslr", "noinitrd", "-- efi=", "efi", "video=efifb:auto"}) {
        set_state(set);
        ASSERT_EQ(parse_boot_options(line), EFI_SUCCESS);
        EXPECT_EQ(current_state(), set) << "'" << line << "'";
    }
}

TEST_F(BootOptions, VideoValuesOfTheFramebufferKindReachTheVideoParser) {
    // Rows that start with list and go on with auto show that the later word was ignored, as kind
    // would otherwise be video_auto. In the mode=2 row the 2 stays because list writes only the
    // kind.
    const video_request_record listed = {video_list, 0, 0, 0, 0};
    struct {
        const char* line;
        video_request_record want;
    } const rows[] = {
        {"video=efifb:list", listed},
        {"video=efifb:mode=2 video=efifb:list", {video_list, 2, 0, 0, 0}},
        {"video=efifb:1024x768 video=efifb:", {video_by_resolution, 1024, 768, -1, 0}},
        {"\"video=efifb:list\"", listed},
        {"video=efifb:list video=efifb", listed},
        {"video=efifb:list video=efifbx:auto video=vesafb:auto video=EFIFB:auto video", listed},
        {"video=efifb:list video efifb:auto", listed},
        {"video=efifb:list -- video=efifb:auto", listed},
    };
    for (const auto& r : rows) {
        video_request = {};
        ASSERT_EQ(parse_boot_options(r.line), EFI_SUCCESS);
        EXPECT_EQ(video_request, r.want) << "'" << r.line << "'";
    }
}

// The splitting happens in the copy, which is the only thing allocated and is given back.
TEST_F(BootOptions, CommandLineStaysUntouchedAndTheCopyIsLoaderDataFreedAgain) {
    char line[] = "quiet \"efi=debug\" dtb=\"a b\" x=y";
    const std::string before = line;
    ASSERT_EQ(parse_boot_options(line), EFI_SUCCESS);
    // The length is given so that the comparison runs past a NUL written into the line.
    EXPECT_EQ(std::string(line, sizeof line - 1), before);
    EXPECT_TRUE(fw.nothing_outstanding());
    ASSERT_EQ(fw.memory().freed_pool().size(), 1u);
    const auto& copy = fw.memory().freed_pool()[0];
    EXPECT_EQ(copy.block.type, EfiLoaderData);
    EXPECT_EQ(copy.block.size, before.size() + 1);
    // The space after a word, the = and the closing quote each become NUL, while an opening quote
    // stays. The length is kept: 31 bytes of text and the terminator make 32. The count is passed
    // because the string would otherwise end at its first NUL.
    const std::string split("quiet\0\"efi\0debug\0\0dtb\0\"a b\0\0x\0y", before.size() + 1);
    EXPECT_EQ(std::string(copy.bytes.begin(), copy.bytes.end()), split);
    EXPECT_TRUE(fw.console().chunks().empty());
}

// The copy takes at most 1023 bytes, so an option that only ends after them is parsed cut.
TEST_F(BootOptions, ParsesOnlyTheFirst1023Bytes) {
    // With 1017 filler bytes the line is 1023 long and quiet is whole. With 1018 it is 1024 long,
    // the copy ends in quie and the level stays 7; with 1020 only qu is left.
    struct {
        size_t filler; // bytes before " quiet"
        int32_t want;
    } const rows[] = {{1017, 4}, {1018, 7}, {1020, 7}};
    for (const auto& r : rows) {
        log_level = 7;
        const std::string line = std::string(r.filler, 'x') + " quiet";
        ASSERT_EQ(parse_boot_options(line.c_str()), EFI_SUCCESS);
        EXPECT_EQ(log_level, r.want) << r.filler;
        // Freed blocks pile up over the rows, so the last one is this row's copy.
        EXPECT_EQ(fw.memory().freed_pool().back().block.size,
                  std::min<size_t>(line.size(), 1023) + 1);
    }
}

TEST_F(BootOptions, NullCommandLineIsSuccessWithoutAFirmwareCall) {
    EXPECT_EQ(parse_boot_options(nullptr), EFI_SUCCESS);
    EXPECT_TRUE(fw.log().calls().empty());
    EXPECT_EQ(current_state(), load_state);
}

TEST_F(BootOptions, FailedCopyReturnsItsStatusAndChangesNothing) {
    // The line names an option for the level, each flag and the video request, so anything parsed
    // in spite of the failed copy would show below.
    fw.fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(parse_boot_options("quiet noinitrd efi=novamap,disable_early_pci_dma "
                                 "video=efifb:list"),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(current_state(), load_state);
    EXPECT_EQ(video_request, video_request_record{});
    EXPECT_TRUE(fw.nothing_outstanding());
    EXPECT_TRUE(fw.console().chunks().empty());
}

} // namespace
