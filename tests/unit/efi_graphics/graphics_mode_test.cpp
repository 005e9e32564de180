// The graphics step against the firmware double's graphics output: the choice of protocol,
// each kind of request, the mode list and its key wait, the table's install and removal, and
// every firmware call of the step failed in turn.
#include "boot_services.h"
#include "console_output.h"
#include "failure_replay.h"
#include "firmware_double.h"
#include "framebuffer_table.h"
#include "graphics_output_double.h"
#include "video_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::testing;
using pelko::efi::configure_framebuffer;
using pelko::efi::framebuffer_table;
using pelko::efi::install_framebuffer_table;
using pelko::efi::remove_framebuffer_table;
using pelko::efi::video_request;
using pelko::efi::video_request_record;

// Runs the framebuffer setup against simulated screens and checks the mode left in force, the
// table's contents, the console text and what the firmware still holds. A test builds its screens
// on `fw`, puts a request in the global `video_request`, calls `graphics_step`, then compares the
// double's records with the returned table. Screens and request must be in place before the step,
// since it reads both. Because `video_request` and `log_level` outlive a test, the fixtures reset
// them on destruction. The last test repeats the whole step once for each firmware call, with that
// call failing.
constexpr EFI_PIXEL_BITMASK rgb565{0xf800, 0x07e0, 0x001f, 0};

// The step as the entry runs it: the probe for the handle list's size, the table, the
// configuration, and the table's removal when that fails.
struct step_result {
    // Kept apart from the status so that a step that stopped early cannot pass for one that ran
    // and failed.
    std::optional<EFI_STATUS> configured; // nullopt: configure_framebuffer was not reached
    framebuffer_table* table = nullptr;
};

// Returns the table only when the configuration succeeded. Tests may therefore read through
// `table` once they have asserted that `configured` is EFI_SUCCESS; in the other outcomes it is
// null.
step_result graphics_step() {
    UINTN size = 0;
    // With no buffer and size 0, LocateHandle answers EFI_BUFFER_TOO_SMALL and writes the bytes
    // needed when handles exist. Another status ends the step here, before there is a table to
    // take back.
    if (pelko::efi::locate_handle<EFI_GRAPHICS_OUTPUT_PROTOCOL>(&size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
        return {};
    }
    step_result r;
    r.table = install_framebuffer_table();
    if (r.table == nullptr) {
        return r;
    }
    // The size found by the probe goes along, because the configuration allocates a handle buffer
    // and calls LocateHandle a second time to fill it.
    r.configured = configure_framebuffer(r.table, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size).raw();
    if (*r.configured != EFI_SUCCESS) {
        remove_framebuffer_table(r.table);
        // The removal has freed the block, so the pointer must not reach the caller; the replay
        // test also reads null as "no table left".
        r.table = nullptr;
    }
    return r;
}

// Width, height and depth compared as one value, so a mismatch shows the whole mode, such as
// 1024x768-32, in a single message.
struct described {
    uint16_t width;
    uint16_t height;
    uint16_t depth;
};

bool operator==(const described& a, const described& b) {
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// GoogleTest picks this operator up for its failure messages; without it a mismatch would be shown
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const described& d) {
    return os << d.width << "x" << d.height << "-" << d.depth;
}

// Needs a non-null table, so callers assert the step's success first.
described described_by(const framebuffer_table* t) {
    return {t->width, t->height, t->depth};
}

// Base for the tests that need no parameters. GraphicsList derives from it and sets its request in
// the constructor, relying on this destructor to clear it again.
class Graphics : public ::testing::Test {
  protected:
    ~Graphics() override {
        video_request = {};
        log_level = 7;
    }
    // As a fixture member it is built before the screens in a test body and destroyed after them,
    // so their reference to it stays valid.
    firmware_double fw;
};

TEST_F(Graphics, PrefersTheConsoleOutputHandle) {
    graphics_output_double first(fw, {rgb_mode(800, 600)}, 0);
    graphics_output_double second(fw, {bgr_mode(640, 480)}, 0);
    // The console's screen comes last on purpose: taking the first usable handle would give
    // 800x600, and taking the second 640x480.
    graphics_output_double console(fw, {rgb_mode(1024, 768)}, 0, {.console_out = true});
    const step_result r = graphics_step();
    ASSERT_EQ(r.configured, EFI_SUCCESS);
    EXPECT_EQ(described_by(r.table), (described{1024, 768, 32}));
    EXPECT_TRUE(fw.nothing_outstanding_but({framebuffer_table_guid}));
}

TEST_F(Graphics, NeverChoosesAProtocolWhoseCurrentModeIsBlitOnly) {
    // Only the current mode decides. This screen has the console mark and a usable mode 1, yet is
    // passed over because mode 0, the current one, is blit-only.
    graphics_output_double blit(fw, {blt_only_mode(1024, 768), rgb_mode(800, 600)}, 0,
                                {.console_out = true});
    // Format 7 is none of the defined pixel formats, so this screen is passed over too and the
    // third one is left.
    graphics_output_double odd(fw, {format_mode(7, 1280, 1024)}, 0);
    graphics_output_double usable(fw, {bgr_mode(640, 480)}, 0);
    const step_result r = graphics_step();
    ASSERT_EQ(r.configured, EFI_SUCCESS);
    EXPECT_EQ(described_by(r.table), (described{640, 480, 32}));
    // In BGR order blue is the lowest byte of a pixel, hence position 0. With RGB it would be 16,
    // so this also confirms which screen's format was used.
    EXPECT_EQ(r.table->blue_position, 0) << "BGR";
}

TEST_F(Graphics, WithoutUsableProtocolTheTableIsRemoved) {
    graphics_output_double blit(fw, {blt_only_mode(1024, 768), rgb_mode(800, 600)}, 0,
                                {.console_out = true});
    const step_result r = graphics_step();
    // The table was installed before the search for a protocol failed, so the lookup by GUID and
    // the empty ledger below check that `graphics_step` undid that. The failure prints nothing.
    EXPECT_EQ(r.configured, EFI_NOT_FOUND);
    EXPECT_EQ(fw.tables().find(framebuffer_table_guid), nullptr);
    EXPECT_EQ(fw.console().text(), u"");
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST_F(Graphics, KeepsTheCurrentModeWithoutQueryingIt) {
    // The third argument of the second mode is its pixels per scan line, 1280, wider than the 1024
    // visible pixels.
    graphics_output_double screen(fw, {rgb_mode(640, 480), rgb_mode(1024, 768, 1280)}, 1,
                                  {.console_out = true, .frame_buffer = 0x90000000});
    const step_result r = graphics_step();
    ASSERT_EQ(r.configured, EFI_SUCCESS);
    // The first LocateHandle is the probe; the next two calls make the table. Then come the handle
    // buffer, the call that fills it, one HandleProtocol for the graphics protocol and one for the
    // console mark, and the buffer's release. GOP.QueryMode is missing because the protocol
    // already carries the current mode's information.
    EXPECT_EQ(fw.log().calls(),
              (std::vector<std::string>{"LocateHandle", "AllocatePool", "InstallConfigurationTable",
                                        "AllocatePool", "LocateHandle", "HandleProtocol",
                                        "HandleProtocol", "FreePool"}));
    EXPECT_EQ(described_by(r.table), (described{1024, 768, 32}));
    // The line length follows the scan line, not the visible width: 1280 pixels of 4 bytes are
    // 5120, where 1024 would give 4096.
    EXPECT_EQ(r.table->line_bytes, 1280 * 4);
    EXPECT_EQ(r.table->base_low, 0x90000000u);
    EXPECT_EQ(fw.tables().find(framebuffer_table_guid), r.table);
    EXPECT_TRUE(fw.nothing_outstanding_but({framebuffer_table_guid}));
}

// One request against a screen of five modes, mode 1 current: what it leaves in force, the
// SetMode calls and the message.
struct request_case {
    const char* name;
    video_request_record request;
    // Runs on the finished screen before the step, to make a query or switch fail. A null entry
    // becomes an empty function, which the test skips.
    std::function<void(graphics_output_double&)> prepare;
    // Mode numbers in the order they were queried, which also shows where a search stops. For
    // 1024x768 at 16 bits it is {0, 2}: mode 0 has the size but 32 bits, mode 2 fits, and modes 3
    // and 4 are not asked.
    std::vector<UINT32> queries;
    // Holds the attempt even when SetMode fails, so a failed switch to mode 4 gives {4} here while
    // `mode` stays 1.
    std::vector<UINT32> switches;
    UINT32 mode;
    std::u16string message;
};

// GoogleTest finds this by argument type and prints the row's name in place of the bytes of its
// functions and vectors.
void PrintTo(const request_case& c, std::ostream* os) {
    *os << c.name;
}

// Parameterized tests need TestWithParam as their base, so this does not derive from Graphics. It
// resets the request only, as its test leaves `log_level` alone.
class GraphicsRequests : public ::testing::TestWithParam<request_case> {
  protected:
    ~GraphicsRequests() override { video_request = {}; }
    firmware_double fw;
};

// Modes 0, 1 and 2 share one size and differ in format or depth, so a request by size alone fits
// several. The test calls this again to look up the expected size, so the order must match the
// numbers in the rows.
std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> five_modes() {
    return {bgr_mode(1024, 768),              // 0
            rgb_mode(1024, 768),              // 1, current
            bit_mask_mode(1024, 768, rgb565), // 2
            blt_only_mode(1920, 1080),        // 3
            rgb_mode(800, 600)};              // 4
}

TEST_P(GraphicsRequests, LeaveTheModeTheyAskForOrTheCurrentOne) {
    const request_case& c = GetParam();
    graphics_output_double screen(fw, five_modes(), 1, {.console_out = true});
    if (c.prepare) {
        c.prepare(screen);
    }
    video_request = c.request;
    const step_result r = graphics_step();
    // A request that cannot be met is no failure of the step: rows with an error message also end
    // in EFI_SUCCESS, with a table for the mode still in force.
    ASSERT_EQ(r.configured, EFI_SUCCESS);
    EXPECT_EQ(screen.query_requests(), c.queries);
    EXPECT_EQ(screen.mode_requests(), c.switches);
    EXPECT_EQ(screen.current_mode(), c.mode);
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info = five_modes().at(c.mode);
    // The table has to describe the mode after a switch. For the request for mode 4 that means
    // 800x600, not the 1024x768 that was current when the step began.
    EXPECT_EQ(r.table->width, info.HorizontalResolution);
    EXPECT_EQ(r.table->height, info.VerticalResolution);
    EXPECT_EQ(fw.console().text(), c.message);
    EXPECT_TRUE(fw.nothing_outstanding_but({framebuffer_table_guid}));
}

// The second field carries the mode number here and the width in a request by resolution; the
// remaining fields stay 0.
video_request_record by_number(uint32_t n) {
    return {pelko::efi::video_by_number, n, 0, 0, 0};
}

// The defaults leave format and depth open: -1 accepts any format and 0 any depth. With both
// given, one mode must satisfy both, so RGB (0) at 16 bits finds nothing among the five modes: the
// RGB ones have 32 bits and the 16-bit one is a bit mask.
video_request_record by_resolution(uint32_t w, uint32_t h, int32_t format = -1, uint8_t bpp = 0) {
    return {pelko::efi::video_by_resolution, w, h, format, bpp};
}

const char16_t* const set_failed = u"EFI stub: ERROR: Failed to set requested mode\r\n";
const char16_t* const invalid = u"EFI stub: ERROR: Requested mode is invalid\r\n";
const char16_t* const no_information = u"EFI stub: ERROR: Couldn't get mode information\r\n";
const char16_t* const unusable = u"EFI stub: ERROR: Invalid PixelFormat\r\n";
const char16_t* const not_found = u"EFI stub: ERROR: Couldn't find requested mode\r\n";
// The queries of a search that runs to the end. Mode 1 is absent because it is current and its
// information is already at hand.
const std::vector<UINT32> all_but_current = {0, 2, 3, 4};

// Columns: the request, a failure to prepare, the modes queried and switched to, the mode in
// force afterwards, the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsRequests,
    ::testing::Values(
        request_case{"number_of_the_current_mode", by_number(1), nullptr, {}, {}, 1, u""},
        request_case{"number_of_another_mode", by_number(4), nullptr, {4}, {4}, 4, u""},
        request_case{"number_at_max_mode", by_number(5), nullptr, {}, {}, 1, invalid},
        request_case{"number_far_above", by_number(0xffffffff), nullptr, {}, {}, 1, invalid},
        request_case{"number_whose_query_fails",
                     by_number(4),
                     [](auto& s) { s.fail_query(4); },
                     {4},
                     {},
                     1,
                     no_information},
        request_case{"number_of_a_blit_only_mode", by_number(3), nullptr, {3}, {}, 1, unusable},
        // SetMode's failure leaves the mode the protocol reports: the current one.
        request_case{"number_whose_switch_fails",
                     by_number(4),
                     [](auto& s) { s.fail_switch(4); },
                     {4},
                     {4},
                     1,
                     set_failed},
        // The current mode stays when it matches, though mode 0 matches too.
        request_case{
            "resolution_of_the_current_mode", by_resolution(1024, 768), nullptr, {}, {}, 1, u""},
        request_case{"resolution_in_bgr", by_resolution(1024, 768, 1), nullptr, {0}, {0}, 0, u""},
        request_case{
            "resolution_at_32_bits", by_resolution(1024, 768, -1, 32), nullptr, {}, {}, 1, u""},
        request_case{"resolution_at_16_bits",
                     by_resolution(1024, 768, -1, 16),
                     nullptr,
                     {0, 2},
                     {2},
                     2,
                     u""},
        request_case{"resolution_of_a_later_mode",
                     by_resolution(800, 600),
                     nullptr,
                     all_but_current,
                     {4},
                     4,
                     u""},
        request_case{"resolution_only_a_blit_mode_has",
                     by_resolution(1920, 1080),
                     nullptr,
                     all_but_current,
                     {},
                     1,
                     not_found},
        request_case{"resolution_whose_mode_fails_its_query",
                     by_resolution(800, 600),
                     [](auto& s) { s.fail_query(4); },
                     all_but_current,
                     {},
                     1,
                     not_found},
        request_case{"resolution_in_rgb_at_16_bits",
                     by_resolution(1024, 768, 0, 16),
                     nullptr,
                     all_but_current,
                     {},
                     1,
                     not_found},
        request_case{"resolution_whose_switch_fails",
                     by_resolution(800, 600),
                     [](auto& s) { s.fail_switch(4); },
                     all_but_current,
                     {4},
                     1,
                     set_failed},
        // Of the three 1024 x 768 modes at 32 bits per pixel, the current one is earliest;
        // the larger blit-only mode does not count.
        request_case{
            "auto", {pelko::efi::video_auto, 0, 0, 0, 0}, nullptr, all_but_current, {}, 1, u""},
        request_case{"unknown_kind_keeps",
                     {static_cast<pelko::efi::video_kind>(9), 4, 0, 0, 0},
                     nullptr,
                     {},
                     {},
                     1,
                     u""}),
    [](const auto& info) { return std::string(info.param.name); });

// A screen's modes, the one current at the start, and the one that must be current after an
// automatic choice; both numbers index `modes`.
struct auto_case {
    const char* name;
    std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> modes;
    UINT32 current;
    UINT32 best;
};

void PrintTo(const auto_case& c, std::ostream* os) {
    *os << c.name;
}

class GraphicsAuto : public ::testing::TestWithParam<auto_case> {
  protected:
    ~GraphicsAuto() override { video_request = {}; }
    firmware_double fw;
};

// Area decides first: 1024x768 is 786432 pixels and beats 800x600 with 480000, even at 16 bits
// against 32. At equal area, as with 768x1024, the greater depth wins. On a full tie the current
// mode stays, or else the lower number is taken. Blit-only modes are left out whatever their size.
TEST_P(GraphicsAuto, PicksTheLargestAreaThenTheMostBitsPerPixel) {
    const auto_case& c = GetParam();
    // No console mark is set here, so the screen is chosen simply as the first usable one.
    graphics_output_double screen(fw, c.modes, c.current);
    video_request = {pelko::efi::video_auto, 0, 0, 0, 0};
    ASSERT_EQ(graphics_step().configured, EFI_SUCCESS);
    EXPECT_EQ(screen.current_mode(), c.best);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsAuto,
    ::testing::Values(
        auto_case{"larger_area_with_fewer_bits",
                  {rgb_mode(800, 600), bit_mask_mode(1024, 768, rgb565)},
                  0,
                  1},
        auto_case{
            "equal_area_more_bits", {bit_mask_mode(1024, 768, rgb565), bgr_mode(768, 1024)}, 0, 1},
        auto_case{"full_tie_keeps_the_earlier",
                  {rgb_mode(640, 480), rgb_mode(1024, 768), bgr_mode(1024, 768)},
                  0,
                  1},
        auto_case{"current_beats_a_tie", {bgr_mode(1024, 768), rgb_mode(1024, 768)}, 1, 1},
        auto_case{"blit_only_never", {rgb_mode(640, 480), blt_only_mode(4096, 2160)}, 0, 0},
        // The area is a 32-bit product: 65536 x 65536 counts as 0.
        auto_case{"area_wraps", {rgb_mode(640, 480), rgb_mode(65536, 65536)}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The mode list: every mode with its marks, then the wait for a key; the mode stays.
class GraphicsList : public Graphics {
  protected:
    // The base class has built `fw` by the time `screen` is initialized with it. The six modes
    // cover the list's cases: current, failing its query, bit mask, blit-only, and two formats
    // without a name.
    GraphicsList()
        : screen(fw,
                 {rgb_mode(1024, 768), bgr_mode(1280, 1024), bit_mask_mode(800, 600, rgb565),
                  format_mode(-2, 320, 200), blt_only_mode(640, 480), format_mode(9, 1, 1)},
                 0, {.console_out = true}) {
        // A mode whose query fails gets no line, so the expected text goes from mode 0 to mode 2
        // while the heading still counts up to 5.
        screen.fail_query(1);
        video_request = {pelko::efi::video_list, 0, 0, 0, 0};
    }
    graphics_output_double screen;
};

// The bit-mask mode shows its depth instead of a format name: 5 + 6 + 5 mask bits make 16. Formats
// -2 and 9 both print as xxx, but only 9 carries the dash for an unusable mode.
constexpr char16_t mode_list[] = u"Available graphics modes are 0-5\r\n"
                                 u"  * = current mode\r\n"
                                 u"  - = unusable mode\r\n"
                                 u"Mode   0 * : Resolution 1024x768-rgb\r\n"
                                 u"Mode   2   : Resolution 800x600-16\r\n"
                                 u"Mode   3   : Resolution 320x200-xxx\r\n"
                                 u"Mode   4  -: Resolution 640x480-blt\r\n"
                                 u"Mode   5  -: Resolution 1x1-xxx\r\n"
                                 u"\r\nPress any key to continue (or wait 10 seconds)\r\n";

TEST_F(GraphicsList, ListsTheModesAndTakesAKey) {
    fw.events().queue_key({0, u'x'}, microseconds(3'000'000));
    log_level = 4; // the list is no message: "quiet" does not hide it
    ASSERT_EQ(graphics_step().configured, EFI_SUCCESS);
    EXPECT_EQ(fw.console().text(), mode_list);
    EXPECT_EQ(fw.events().keys_left(), 0u);
    // The clock stands at the key's arrival, so the wait ended with the key instead of running its
    // full ten seconds.
    EXPECT_EQ(fw.events().now(), microseconds(3'000'000));
    EXPECT_TRUE(screen.mode_requests().empty());
    EXPECT_TRUE(fw.nothing_outstanding_but({framebuffer_table_guid}));
}

TEST_F(GraphicsList, WaitsTenSecondsForAKey) {
    // One second after the wait has ended: the clock must stop at ten seconds and the key must
    // remain in the queue.
    fw.events().queue_key({0, u'x'}, microseconds(11'000'000));
    ASSERT_EQ(graphics_step().configured, EFI_SUCCESS);
    EXPECT_EQ(fw.console().text(), mode_list);
    EXPECT_EQ(fw.events().now(), microseconds(10'000'000));
    EXPECT_EQ(fw.events().keys_left(), 1u);
}

TEST_F(GraphicsList, StallsTenSecondsWhenTheKeyCannotBeRead) {
    // Readable at once, so the wait itself takes no time and the ten seconds on the clock below
    // come from the Stall alone.
    fw.events().queue_key({0, u'x'});
    fw.fail_call("ConIn.ReadKeyStroke", 1, EFI_DEVICE_ERROR);
    ASSERT_EQ(graphics_step().configured, EFI_SUCCESS);
    EXPECT_EQ(fw.console().text(),
              std::u16string(mode_list) +
                  u"EFI stub: ERROR: Unable to read key, continuing in 10 seconds\r\n");
    EXPECT_EQ(fw.calls_of("Stall"), 1u);
    EXPECT_EQ(fw.events().now(), microseconds(10'000'000));
    EXPECT_TRUE(screen.mode_requests().empty());
    EXPECT_TRUE(fw.nothing_outstanding_but({framebuffer_table_guid}));
}

TEST_F(Graphics, TableFailuresLeaveNothing) {
    // With no block there is nothing to install or to release.
    fw.fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(install_framebuffer_table(), nullptr);
    // This time the allocation succeeds, so the block has to be freed again when the installation
    // fails; the ledger check below covers both attempts.
    fw.fail_call("InstallConfigurationTable", 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(install_framebuffer_table(), nullptr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST_F(Graphics, RemovalTakesTheTableOutAndFreesIt) {
    // Null is accepted and must not reach the firmware, as the empty call log shows.
    remove_framebuffer_table(nullptr);
    EXPECT_TRUE(fw.log().calls().empty());
    framebuffer_table* table = install_framebuffer_table();
    ASSERT_NE(table, nullptr);
    // Memory of this type stays reserved after boot services end, so the table can outlive the
    // loader stage.
    EXPECT_EQ(fw.memory().pool().at(0).type, EfiRuntimeServicesData);
    EXPECT_EQ(fw.memory().pool().at(0).size, 64u);
    // Compared as raw bytes, so that parts of the 64 bytes no named field covers must be zero as
    // well.
    const auto* bytes = reinterpret_cast<const uint8_t*>(table);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), std::vector<uint8_t>(64, 0));
    remove_framebuffer_table(table);
    EXPECT_EQ(fw.tables().find(framebuffer_table_guid), nullptr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// The entry's graphics step with a request for mode 1, every call failed in turn.
TEST(GraphicsReplay, EveryFailureIsReportedAndReleased) {
    // The callback runs once without a failure, when `failure` is null, and once for each call to
    // be failed. Each run gets its own double, so it has to build its screen and request anew.
    const std::vector<std::string> calls =
        fail_each_call([](firmware_double& fw, const failed_call* failure) {
            graphics_output_double screen(fw, {rgb_mode(800, 600), rgb_mode(1024, 768)}, 0,
                                          {.console_out = true});
            video_request = by_number(1);
            const step_result r = graphics_step();
            // Cleared right after the step: there is no fixture to do it, and an ASSERT further
            // down would leave the callback early.
            video_request = {};
            // The occurrence is part of the key because the same call has different meanings:
            // AllocatePool#1 is the table, AllocatePool#2 the handle buffer.
            const std::string call =
                failure ? failure->name + "#" + std::to_string(failure->occurrence) : "none";
            // These defaults describe the run without a failure: a silent switch to mode 1 with
            // the table kept and nothing leaked. The branches below change only what their failure
            // affects.
            std::u16string message;
            UINT32 mode = 1;
            bool table = true;
            bool info_leaked = false;
            bool handles_leaked = false;
            if (call == "LocateHandle#1" || call == "AllocatePool#1" ||
                call == "InstallConfigurationTable#1" || call == "AllocatePool#2" ||
                call == "LocateHandle#2" || call == "HandleProtocol#1") {
                table = false; // no table, or one removed again
            } else if (call == "GOP.QueryMode#1") {
                message = u"EFI stub: ERROR: Couldn't get mode information\r\n";
                // A failed request costs only the switch: mode 0 stays and the table is still
                // delivered, with width 800.
                mode = 0;
            } else if (call == "GOP.SetMode#1") {
                message = set_failed;
                mode = 0;
            } else if (call == "FreePool#1") {
                info_leaked = true; // the firmware kept the mode information
            } else if (call == "FreePool#2") {
                // The second release is the handle buffer's, the last call of the step. Failing to
                // free it does not fail the configuration.
                handles_leaked = true;
            } else {
                // The console marker's HandleProtocol: the protocol is still the first usable one.
                EXPECT_TRUE(call == "none" || call == "HandleProtocol#2") << call;
            }
            EXPECT_EQ(fw.console().text(), message);
            // Fatal, because the block below reads through `r.table`.
            ASSERT_EQ(r.table != nullptr, table);
            ledger held = fw.outstanding();
            if (table) {
                EXPECT_EQ(r.configured, EFI_SUCCESS);
                EXPECT_EQ(screen.current_mode(), mode);
                EXPECT_EQ(r.table->width, mode == 1 ? 1024 : 800);
                std::string missing;
                // Strikes the installed table from the local ledger before the pool is counted;
                // otherwise its own block would look like a leak.
                ASSERT_TRUE(held.excuse_tables({framebuffer_table_guid}, &missing)) << missing;
            }
            // Each flag counts as 0 or 1, so exactly the blocks whose release was refused may
            // remain. They are then dropped, and the rest of the ledger must be empty.
            EXPECT_EQ(held.pool.size(), size_t{info_leaked} + size_t{handles_leaked});
            held.pool.clear();
            EXPECT_TRUE(nothing_in(held));
        });
    // Pins the order on which the numbered names above depend. The mode information is freed
    // before SetMode, which makes it FreePool#1 and the handle buffer FreePool#2.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "LocateHandle", "AllocatePool", "InstallConfigurationTable",
                         "AllocatePool", "LocateHandle", "HandleProtocol", "HandleProtocol",
                         "GOP.QueryMode", "FreePool", "GOP.SetMode", "FreePool"}));
}

} // namespace
