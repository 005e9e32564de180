// The "dtb=" files from the volume double: what the scan of the raw load options opens,
// how the files land in one run of pages, the limits, and every failure with its message,
// status and release.
#include "device_tree_files.h"

#include "failure_replay.h"
#include "firmware_double.h"
#include "page_allocation.h"
#include "volume_double.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::fail_each_call;
using pelko::testing::failed_call;
using pelko::testing::firmware_double;
using pelko::testing::volume_double;
using pelko::testing::volume_file;

// The raw bytes of UTF-16 text, without a NUL: LoadOptions as the scan sees them.
std::vector<UINT8> raw(std::u16string_view text) {
    // Each UTF-16 unit becomes two bytes in the host's byte order. The length comes from the view,
    // so NULs inside the text are kept.
    std::vector<UINT8> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// The bytes step by 13 and wrap at 256, and as 13 is odd, no value repeats within 256 bytes. Data
// shifted by a few bytes, or taken from a file with another seed, therefore compares unequal. With
// seed 1 the bytes run 1, 14, 27.
std::vector<UINT8> pattern(size_t size, UINT8 seed) {
    std::vector<UINT8> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<UINT8>(seed + i * 13);
    }
    return bytes;
}

// The order of the list is the order of the bytes. Pointers are taken because an initializer_list
// of vectors would copy each one.
std::vector<UINT8> joined(std::initializer_list<const std::vector<UINT8>*> parts) {
    std::vector<UINT8> all;
    for (const auto* p : parts) {
        all.insert(all.end(), p->begin(), p->end());
    }
    return all;
}

// What the routine handed out; 0xee where it wrote nothing.
struct files_result {
    UINTN addr = 0xeeeeeeee;
    UINTN size = 0xeeeeeeee;
    status result = EFI_SUCCESS;

    // Reads the memory at addr directly, so it may be called only after a successful load and
    // before the pages are released. After a failure addr still holds the fill value and points at
    // nothing. A size of 0 gives an empty vector.
    std::vector<UINT8> bytes() const {
        const auto* p = reinterpret_cast<const UINT8*>(addr);
        return {p, p + size};
    }
};

class DeviceTreeFiles : public ::testing::Test {
  protected:
    // The start of the 64 MiB region is kept in ram, so that the limit tests can place ceilings
    // inside memory that exists.
    DeviceTreeFiles() { ram = fw.memory().add_memory(0, 64 << 20); }

    // Creates a loaded image whose options are the given bytes and whose device is the volume's,
    // then runs the routine on it. Files must be added to the volume and failures set up before
    // this call. The default limits are equal, so the allocation has a single ceiling and no
    // second attempt.
    files_result load(std::vector<UINT8> options, UINTN soft_limit = 0xffffffff,
                      UINTN hard_limit = 0xffffffff) {
        fw.handles().create_image(std::move(options), volume.device());
        files_result r;
        r.result = load_files_for_option(fw.handles().loaded_image(), u"dtb=", 8, soft_limit,
                                         hard_limit, &r.addr, &r.size);
        return r;
    }
    files_result load(std::u16string_view options) { return load(raw(options)); }

    // The caller's release of a successful result leaves nothing behind.
    void release(const files_result& r) {
        // The size comes before the address. Tests also come here with both at 0, the result of a
        // load that found no data, and that must release nothing and do no harm.
        free_page_range(r.size, r.addr);
        EXPECT_TRUE(fw.nothing_outstanding());
        EXPECT_TRUE(volume.nothing_open());
    }

    // The order of these members matters: volume is built from fw, so fw has to be constructed
    // first and destroyed last.
    firmware_double fw;
    volume_double volume{fw};
    UINT64 ram = 0;
};

// The scan: which names the options make the volume open, in order. Every name opens as a
// file of three bytes, so the total also counts them.
struct scan_case {
    const char* name;
    std::u16string options;
    // Names as the volume receives them, after leading slashes are dropped, later ones turned into
    // backslashes and long names cut.
    std::vector<std::u16string> opened;
};

void PrintTo(const scan_case& c, std::ostream* os) {
    *os << c.name;
}

// DeviceTreeFiles already is a GoogleTest Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DeviceTreeFileNames : public DeviceTreeFiles,
                            public ::testing::WithParamInterface<scan_case> {};

TEST_P(DeviceTreeFileNames, OpenWhatTheOptionsName) {
    const auto& c = GetParam();
    volume.open_any_name({1, 2, 3});
    const auto r = load(c.options);
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(volume.opened_names(), c.opened);
    // Two names give 6 bytes. A name that was opened but whose data was lost would show here even
    // if the list of names matched.
    EXPECT_EQ(r.size, 3 * c.opened.size());
    // Finding no name is a success with both outputs set to 0, not left untouched as after a
    // failure.
    if (c.opened.empty()) {
        EXPECT_EQ(r.addr, 0u);
        EXPECT_EQ(fw.calls_of("HandleProtocol"), 0u) << "a volume opened for no name";
    }
    // The volume must be opened for reading only, whatever the name looked like.
    for (const auto& request : volume.open_requests()) {
        EXPECT_EQ(request.mode, EFI_FILE_MODE_READ);
        EXPECT_EQ(request.attributes, 0u);
    }
    release(r);
}

const std::u16string long_name(300, u'n');

// The length 11 in the NUL case keeps the text after the NUL, which a plain literal would lose. A
// prefix at the very end of the options is not found, while one followed by a space or only
// slashes opens an empty name. After a name the scan goes on behind the units it consumed: in
// "adtb=b" the inner prefix is already used up, but after 255 units of "n" the next "dtb=" is
// still unread and yields "c". The 300-unit name leaves 45 units without a prefix, so it opens one
// file.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTreeFileNames,
    ::testing::Values(
        scan_case{"none", u"quiet efi=debug", {}},
        scan_case{"prefix_last_is_not_found", u"quiet dtb=", {}},
        scan_case{"one", u"dtb=a.dtb", {u"a.dtb"}},
        scan_case{"inside_a_longer_word", u"xdtb=a.dtb", {u"a.dtb"}},
        scan_case{"leading_slashes_dropped_later_ones_turned",
                  u"dtb=//\\boot/x/a.dtb",
                  {u"boot\\x\\a.dtb"}},
        scan_case{"two", u"dtb=a.dtb dtb=b.dtb", {u"a.dtb", u"b.dtb"}},
        scan_case{
            "nul_ends_the_name_not_the_search", std::u16string(u"dtb=a\0dtb=b", 11), {u"a", u"b"}},
        scan_case{"line_feed_ends_the_name", u"dtb=a\nb", {u"a"}},
        scan_case{"tab_is_part_of_the_name", u"dtb=a\tb", {u"a\tb"}},
        scan_case{"space_right_after_the_prefix", u"dtb= x", {u""}},
        scan_case{"only_slashes_after_the_prefix", u"dtb=//", {u""}},
        scan_case{"prefix_inside_a_name", u"dtb=adtb=b", {u"adtb=b"}},
        // 255 units form the name; the search goes on at the 256th.
        scan_case{"name_of_300_units", u"dtb=" + long_name, {long_name.substr(0, 255)}},
        scan_case{"search_resumes_inside_a_long_name",
                  u"dtb=" + std::u16string(255, u'n') + u"dtb=c d",
                  {std::u16string(255, u'n'), u"c"}},
        scan_case{"name_of_255_units_then_a_space",
                  u"dtb=" + std::u16string(255, u'n') + u" dtb=c",
                  {std::u16string(255, u'n'), u"c"}},
        scan_case{"no_word_boundary_needed_after_a_name", u"dtb=a.dtbdtb=b", {u"a.dtbdtb=b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTreeFiles, TheOptionsNeedNoNulAndAnOddByteIsDropped) {
    volume.open_any_name({1});
    auto options = raw(u"dtb=ab");
    options.pop_back(); // of "b" only its low byte is left, and the name is "a"
    const auto r = load(options);
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(volume.opened_names(), std::vector<std::u16string>{u"a"});
    release(r);
}

TEST_F(DeviceTreeFiles, NoLoadOptionsAtAll) {
    // The explicit vector selects the overload for raw bytes. With zero bytes of options, not one
    // firmware call may be made.
    const auto r = load(std::vector<UINT8>{});
    EXPECT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.addr, 0u);
    EXPECT_EQ(r.size, 0u);
    EXPECT_TRUE(fw.log().calls().empty());
}

TEST_F(DeviceTreeFiles, RefusesANullOutPointerBeforeAnything) {
    // The options do name a file, so the empty log at the end shows that the pointers are checked
    // before the volume is touched. Each call passes one null pointer and one good one, so that
    // each check is proved separately.
    fw.handles().create_image(raw(u"dtb=a"), volume.device());
    UINTN out = 0;
    EXPECT_EQ(load_files_for_option(fw.handles().loaded_image(), u"dtb=", 8, 0xffffffff, 0xffffffff,
                                    nullptr, &out),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(load_files_for_option(fw.handles().loaded_image(), u"dtb=", 8, 0xffffffff, 0xffffffff,
                                    &out, nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_TRUE(fw.log().calls().empty());
}

TEST_F(DeviceTreeFiles, FilesLieBackToBackInOneRun) {
    const auto a = pattern(100, 1);
    const auto b = pattern(200, 2);
    volume.add_file(u"a.dtb", a);
    // The volume knows the file with a backslash, while the options below write "/boot/b.dtb"; the
    // load succeeds only if the name is converted.
    volume.add_file(u"boot\\b.dtb", b);
    const auto r = load(u"console=ttyAMA0 dtb=a.dtb dtb=/boot/b.dtb");
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.bytes(), joined({&a, &b}));
    // The second file fits in the first one's page: nothing more is allocated.
    EXPECT_EQ(fw.calls_of("AllocatePages"), 1u);
    EXPECT_EQ(fw.calls_of("FreePages"), 0u);
    const auto held = fw.outstanding().pages;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, r.addr);
    EXPECT_EQ(held[0].pages, 1u);
    EXPECT_EQ(held[0].type, EfiLoaderData);
    release(r);
}

// A file that passes the last page held moves everything into a new run large enough for
// both, and the old run is given back.
TEST_F(DeviceTreeFiles, AFileThatDoesNotFitMovesEverythingIntoALargerRun) {
    const auto a = pattern(4000, 1);
    const auto b = pattern(200, 2);
    // File a leaves 96 bytes of its page free, so b raises the total to 4200 and needs a second
    // page. These 3992 bytes then end at 8192, exactly the end of that page. A comparison that is
    // off by one would ask for a third page and a third allocation.
    const auto c = pattern(8192 - 4200, 3);
    volume.add_file(u"a", a);
    volume.add_file(u"b", b);
    volume.add_file(u"c", c);
    const auto r = load(u"dtb=a dtb=b dtb=c");
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.size, 8192u);
    EXPECT_EQ(r.bytes(), joined({&a, &b, &c}));
    EXPECT_EQ(fw.calls_of("AllocatePages"), 2u) << "c fills the second page exactly";
    EXPECT_EQ(fw.calls_of("FreePages"), 1u);
    const auto held = fw.outstanding().pages;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, r.addr);
    EXPECT_EQ(held[0].pages, 2u);
    release(r);
}

TEST_F(DeviceTreeFiles, AnEmptyFileIsOpenedQueriedAndClosedButNotRead) {
    volume.add_file(u"empty", {});
    const auto r = load(u"dtb=empty");
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.addr, 0u);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(fw.calls_of("File.GetInfo"), 1u);
    EXPECT_EQ(fw.calls_of("File.Read"), 0u);
    EXPECT_EQ(fw.calls_of("AllocatePages"), 0u);
    // One Close is for the file and one for the volume, whose root directory is closed through the
    // same call.
    EXPECT_EQ(fw.calls_of("File.Close"), 2u);
    release(r);
}

TEST_F(DeviceTreeFiles, AnEmptyFileAmongOthersAddsNothing) {
    const auto a = pattern(10, 1);
    volume.add_file(u"a", a);
    volume.add_file(u"empty", {});
    // The empty file comes once before any pages exist and once after, and neither may shift or
    // drop the bytes of a.
    const auto r = load(u"dtb=empty dtb=a dtb=empty");
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.bytes(), a);
    release(r);
}

TEST_F(DeviceTreeFiles, ShortReadsAreReadOnUntilTheFileIsWhole) {
    const auto a = pattern(10000, 5);
    volume.add_file(u"a", a).read_limit = 3000;
    const auto r = load(u"dtb=a");
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.bytes(), a);
    // Three reads of 3000 bytes and one of 1000 make 10000. Reading stops when the size from
    // GetInfo is reached, without a further read to detect the end.
    EXPECT_EQ(fw.calls_of("File.Read"), 4u);
    release(r);
}

// The volume is opened once, at the first name, and every file and the volume are closed:
// each file before the next is opened, the volume last.
TEST_F(DeviceTreeFiles, OpensTheVolumeOnceAndClosesInOrder) {
    volume.add_file(u"a", pattern(10, 1));
    volume.add_file(u"b", pattern(10, 2));
    const auto r = load(u"dtb=a dtb=b");
    ASSERT_EQ(r.result, EFI_SUCCESS);
    std::vector<std::string> file_calls;
    for (const auto& call : fw.log().calls()) {
        // A result of 0 from rfind with position 0 means that the call name starts with the given
        // text. Page calls are left out, because only the order of file and volume calls is
        // compared.
        if (call.rfind("File.", 0) == 0 || call.rfind("FS.", 0) == 0 || call == "HandleProtocol") {
            file_calls.push_back(call);
        }
    }
    EXPECT_EQ(file_calls,
              (std::vector<std::string>{"HandleProtocol", "FS.OpenVolume", "File.Open",
                                        "File.GetInfo", "File.Read", "File.Close", "File.Open",
                                        "File.GetInfo", "File.Read", "File.Close", "File.Close"}));
    release(r);
}

// soft_limit below hard_limit: the soft limit first, the hard one only when the firmware
// runs out of room below it; any other failure stands. Otherwise the hard limit alone.
// "Low" is a ceiling inside the test's memory, "high" the top of the 32-bit space.
enum ceiling { low, high };

struct limit_case {
    const char* name;
    ceiling soft;
    ceiling hard;
    // What the first AllocatePages call answers in place of allocating; when empty, that call goes
    // through to the memory double.
    std::optional<EFI_STATUS> first_answer;
    // The ceilings the firmware is expected to be asked for, in order, so its length is also the
    // number of calls.
    std::vector<ceiling> asked;
    EFI_STATUS result;
};

void PrintTo(const limit_case& c, std::ostream* os) {
    *os << c.name;
}

class DeviceTreeFileLimits : public DeviceTreeFiles,
                             public ::testing::WithParamInterface<limit_case> {};

TEST_P(DeviceTreeFileLimits, ChooseTheAllocationCeiling) {
    const auto& c = GetParam();
    // The last byte of the lower half of the 64 MiB region. Memory exists below both ceilings, so
    // an allocation fails only where the case injects a failure.
    const UINTN low_ceiling = static_cast<UINTN>(ram) + (32 << 20) - 1;
    const auto value = [&](ceiling x) { return x == low ? low_ceiling : UINTN{0xffffffff}; };
    volume.add_file(u"a", pattern(100, 1));
    std::vector<UINT64> asked;
    fw.on<&EFI_BOOT_SERVICES::AllocatePages>([&](EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory,
                                                 UINTN pages, EFI_PHYSICAL_ADDRESS* address) {
        EXPECT_EQ(type, AllocateMaxAddress);
        // For AllocateMaxAddress the address holds the ceiling on entry and the start of the pages
        // on return, so it must be recorded before the memory double overwrites it.
        asked.push_back(*address);
        // The request was just recorded, so a size of 1 means this is the first call.
        if (asked.size() == 1 && c.first_answer) {
            return *c.first_answer;
        }
        return fw.memory().allocate_pages(type, memory, pages, address);
    });
    const auto r = load(raw(u"dtb=a"), value(c.soft), value(c.hard));
    EXPECT_EQ(r.result, c.result);
    std::vector<UINT64> expected;
    for (const ceiling x : c.asked) {
        expected.push_back(value(x));
    }
    EXPECT_EQ(asked, expected);
    if (r.result == EFI_SUCCESS) {
        // The last ceiling asked for is the one that succeeded, and the final byte of the one page
        // must not lie above it.
        EXPECT_LE(r.addr + 0x1000 - 1, asked.back());
        release(r);
    } else {
        EXPECT_EQ(fw.console().text(), u"EFI stub: ERROR: Failed to allocate memory for files\r\n");
        EXPECT_TRUE(fw.nothing_outstanding());
    }
}

// With a soft limit above the hard one, only the hard limit is asked for. With equal limits there
// is no second ceiling to try, so running out of resources is final, although the same status
// leads to a retry when the soft limit is lower.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTreeFileLimits,
    ::testing::Values(
        limit_case{"equal_limits_ask_once", high, high, {}, {high}, EFI_SUCCESS},
        limit_case{"soft_below_hard_asks_soft_first", low, high, {}, {low}, EFI_SUCCESS},
        limit_case{"out_of_room_below_soft_asks_hard",
                   low,
                   high,
                   EFI_OUT_OF_RESOURCES,
                   {low, high},
                   EFI_SUCCESS},
        limit_case{
            "other_failure_below_soft_stands", low, high, EFI_NOT_FOUND, {low}, EFI_NOT_FOUND},
        limit_case{"soft_above_hard_is_ignored", high, low, {}, {low}, EFI_SUCCESS},
        limit_case{"hard_limit_failure_stands",
                   high,
                   high,
                   EFI_OUT_OF_RESOURCES,
                   {high},
                   EFI_OUT_OF_RESOURCES}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTreeFiles, PagesEndBelowTheLimit) {
    const UINTN limit = static_cast<UINTN>(ram) + 0x10000;
    const auto a = pattern(0x8000, 1);
    volume.add_file(u"a", a);
    const auto r = load(raw(u"dtb=a"), limit, limit);
    ASSERT_EQ(r.result, EFI_SUCCESS);
    // The file fills eight whole pages, so addr + 0x8000 is the first address after the run and
    // may at most equal the limit.
    EXPECT_LE(r.addr + 0x8000, limit);
    release(r);
}

// What a failure looks like: its message, the status, neither output written, everything
// closed and released.
struct failure_case {
    const char* name;
    std::u16string options;
    // Sets the volume up to fail.
    void (*arrange)(volume_double& volume, firmware_double& fw);
    std::u16string shown;
    EFI_STATUS result;
};

void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

class DeviceTreeFileFailures : public DeviceTreeFiles,
                               public ::testing::WithParamInterface<failure_case> {};

TEST_P(DeviceTreeFileFailures, ReportCloseAndRelease) {
    const auto& c = GetParam();
    c.arrange(volume, fw);
    const auto r = load(c.options);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(fw.console().text(), c.shown);
    // The fill values must survive: on failure the outputs are left alone rather than set to 0,
    // which is how an empty success looks.
    EXPECT_EQ(r.addr, 0xeeeeeeeeu);
    EXPECT_EQ(r.size, 0xeeeeeeeeu);
    EXPECT_TRUE(fw.nothing_outstanding());
    EXPECT_TRUE(volume.nothing_open());
}

const std::u16string read_failed = u"EFI stub: ERROR: Failed to read file\r\n";
const std::u16string too_large = u"EFI stub: ERROR: Failed to allocate memory for files\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceTreeFileFailures,
    ::testing::Values(
        failure_case{"file_not_on_the_volume", u"dtb=a dtb=boot/missing.dtb",
                     [](volume_double& v, firmware_double&) { v.add_file(u"a", {1}); },
                     u"EFI stub: ERROR: Failed to open file: boot\\missing.dtb\r\n", EFI_NOT_FOUND},
        // A Read that gives nothing before the size GetInfo gave would be asked again for
        // ever; the file is shorter than it said.
        failure_case{"read_gives_nothing_before_the_end", u"dtb=a",
                     [](volume_double& v, firmware_double&) {
                         // The first read can give 100 bytes, and the next gives none while one is
                         // still expected. That has to end the load with an error of its own, as
                         // the firmware itself reported none.
                         v.add_file(u"a", std::vector<UINT8>(100)).reported_size = 101;
                     },
                     read_failed, EFI_LOAD_ERROR},
        failure_case{"read_claims_more_than_asked", u"dtb=a",
                     [](volume_double& v, firmware_double&) {
                         auto& f = v.add_file(u"a", std::vector<UINT8>(100));
                         f.read_limit = 60;
                         // The read delivers 60 bytes but claims 110, more than the whole file.
                         // Believing the claim would carry the count past the end of the file.
                         f.read_overcount = 50;
                     },
                     read_failed, EFI_LOAD_ERROR},
        failure_case{"second_file_read_fails_after_growth", u"dtb=a dtb=b",
                     [](volume_double& v, firmware_double& fw) {
                         // Together the files need 8000 bytes, so the pages have already been
                         // moved to a larger run when the second read, the one for b, fails.
                         // Nothing may stay allocated from either run.
                         v.add_file(u"a", std::vector<UINT8>(4000));
                         v.add_file(u"b", std::vector<UINT8>(4000));
                         fw.fail_call("File.Read", 2, EFI_DEVICE_ERROR);
                     },
                     read_failed, EFI_DEVICE_ERROR},
        // Sizes that do not fit the 32-bit total are refused like an allocation, without one.
        failure_case{"file_size_above_32_bits", u"dtb=a",
                     [](volume_double& v, firmware_double&) {
                         // Cut to 32 bits this size would be 0, and the file would pass for an
                         // empty one.
                         v.add_file(u"a", std::vector<UINT8>(10)).reported_size = 0x100000000ull;
                     },
                     too_large, EFI_OUT_OF_RESOURCES},
        failure_case{"total_wraps_32_bits", u"dtb=a dtb=b",
                     [](volume_double& v, firmware_double&) {
                         v.add_file(u"a", std::vector<UINT8>(0x2000));
                         // 0x2000 + 0xffffe001 is 0x100000001, which wraps to 1 in 32 bits. A
                         // wrapped total would seem to fit in the pages already held for a.
                         v.add_file(u"b", std::vector<UINT8>(10)).reported_size = 0xffffe001;
                     },
                     too_large, EFI_OUT_OF_RESOURCES},
        failure_case{"total_just_below_4_gib", u"dtb=a",
                     [](volume_double& v, firmware_double&) {
                         // The size fits in 32 bits, but rounded up to whole pages it becomes
                         // 0x100000000 and no longer does.
                         v.add_file(u"a", std::vector<UINT8>(10)).reported_size = 0xffffffff;
                     },
                     too_large, EFI_OUT_OF_RESOURCES}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTreeFiles, ASizeThatDoesNotFitIsRefusedWithoutAnAllocation) {
    volume.add_file(u"a", std::vector<UINT8>(0x2000));
    volume.add_file(u"b", std::vector<UINT8>(10)).reported_size = 0xffffe001;
    const auto r = load(u"dtb=a dtb=b");
    EXPECT_EQ(r.result, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(fw.calls_of("AllocatePages"), 1u) << "only a's pages";
    // Only a was read; b is refused on the size GetInfo gave, before any of its data is asked for.
    EXPECT_EQ(fw.calls_of("File.Read"), 1u);
}

// What a failure holds is given back in one order: the file, the volume, then the pages.
TEST_F(DeviceTreeFiles, AFailureClosesTheFileThenTheVolumeThenReleasesThePages) {
    volume.add_file(u"a", pattern(10, 1));
    volume.add_file(u"b", pattern(10, 2));
    // The second GetInfo belongs to b. At that moment b and the volume are open and the page with
    // a's data is held, so all three kinds of release have to follow.
    fw.fail_call("File.GetInfo", 2, EFI_DEVICE_ERROR);
    const auto r = load(u"dtb=a dtb=b");
    EXPECT_EQ(r.result, EFI_DEVICE_ERROR);
    const auto& calls = fw.log().calls();
    std::vector<std::string> tail;
    for (const auto& call : calls) {
        if (call == "File.Close" || call == "FreePages" || call == "File.GetInfo") {
            tail.push_back(call);
        }
    }
    // The first Close is a's normal one. The last two are b and then the volume, and FreePages
    // comes after both.
    EXPECT_EQ(tail, (std::vector<std::string>{"File.GetInfo", "File.Close", "File.GetInfo",
                                              "File.Close", "File.Close", "FreePages"}));
    EXPECT_EQ(fw.console().text(), u"EFI stub: ERROR: Failed to get file info\r\n");
}

// Every firmware call of a load of two files (the second moving the first into a larger
// run, both read in two pieces) failed in turn.
TEST(DeviceTreeFilesReplay, EachCallFailedInTurn) {
    // The pointer is null for a run in which no call fails. Each run is handed its firmware double
    // and builds its memory, volume and image anew, so nothing carries over from one failure to
    // the next.
    fail_each_call([](firmware_double& fw, const failed_call* failure) {
        fw.memory().add_memory(0, 16 << 20);
        volume_double volume(fw);
        // 4000 + 3000 bytes need two pages, which forces the move. With reads limited to 2500
        // bytes, a arrives as 2500 + 1500 and b as 2500 + 500.
        const auto a = pattern(4000, 1);
        const auto b = pattern(3000, 2);
        volume.add_file(u"a.dtb", a).read_limit = 2500;
        volume.add_file(u"b.dtb", b).read_limit = 2500;
        fw.handles().create_image(raw(u"dtb=a.dtb dtb=b.dtb"), volume.device());
        files_result r;
        // Equal limits matter here: with a lower soft limit, a failed allocation could be tried
        // again and succeed, and the failure would not be returned.
        r.result = load_files_for_option(fw.handles().loaded_image(), u"dtb=", 8, 0xffffffff,
                                         0xffffffff, &r.addr, &r.size);

        // An empty name matches no branch below, so a run without a failure expects an empty
        // console and takes the success path.
        const std::string name = failure == nullptr ? "" : failure->name;
        std::u16string shown;
        if (name == "HandleProtocol") {
            shown = u"EFI stub: ERROR: Failed to handle fs_proto\r\n";
        } else if (name == "FS.OpenVolume") {
            shown = u"EFI stub: ERROR: Failed to open volume\r\n";
        } else if (name == "File.Open") {
            // Both files are opened with the same call, so its occurrence tells which name the
            // message must contain.
            shown = failure->occurrence == 1 ? u"EFI stub: ERROR: Failed to open file: a.dtb\r\n"
                                             : u"EFI stub: ERROR: Failed to open file: b.dtb\r\n";
        } else if (name == "File.GetInfo") {
            shown = u"EFI stub: ERROR: Failed to get file info\r\n";
        } else if (name == "AllocatePages") {
            shown = u"EFI stub: ERROR: Failed to allocate memory for files\r\n";
        } else if (name == "File.Read") {
            shown = u"EFI stub: ERROR: Failed to read file\r\n";
        }
        EXPECT_EQ(fw.console().text(), shown);

        if (shown.empty()) {
            // Nothing the routine looks at failed: a Close or a release of the old run.
            ASSERT_EQ(r.result, EFI_SUCCESS);
            EXPECT_EQ(r.bytes(), joined({&a, &b}));
            // The new run is released first, so that the checks below see only what the routine
            // itself left behind.
            free_page_range(r.size, r.addr);
            if (name == "FreePages") {
                EXPECT_EQ(fw.outstanding().pages.size(), 1u) << "only the refused old run";
            } else {
                EXPECT_TRUE(fw.nothing_outstanding());
            }
            // A refused Close is exempt, since the file it was meant for may still count as open.
            // The load succeeds all the same.
            if (name != "File.Close") {
                EXPECT_TRUE(volume.nothing_open());
            }
            return;
        }
        // The firmware's status must come back unchanged, not replaced by a general error.
        EXPECT_EQ(r.result, failure->status);
        EXPECT_EQ(r.addr, 0xeeeeeeeeu);
        EXPECT_EQ(r.size, 0xeeeeeeeeu);
        EXPECT_TRUE(fw.nothing_outstanding());
        EXPECT_TRUE(volume.nothing_open());
    });
}

} // namespace
