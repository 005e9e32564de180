// The initial RAM disk from the LoadFile2 double: the probe and the load as the provider sees
// them, where the pages lie, the sizes handed out, and each way a provider can fail.
#include "initrd.h"

#include "failure_replay.h"
#include "firmware_double.h"
#include "load_file2_double.h"
#include "page_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::fail_each_call;
using pelko::testing::failed_call;
using pelko::testing::firmware_double;
using pelko::testing::load_file2_double;
using pelko::testing::replay_options;

constexpr char16_t loaded_text[] =
    u"EFI stub: Loaded initrd from PELKO_EFI_INITRD_MEDIA_GUID device path\r\n";
const std::vector<UINT8> end_node = {0x7f, 0xff, 0x04, 0x00};

std::vector<UINT8> pattern(size_t size) {
    std::vector<UINT8> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<UINT8>(i * 7 + 3);
    }
    return bytes;
}

// What the routine handed out; 0xee where it wrote nothing.
struct initrd_result {
    UINTN addr = 0xeeeeeeee;
    UINTN size = 0xeeeeeeee;
    UINTN allocated = 0xeeeeeeee;
    status result = EFI_SUCCESS;
};

initrd_result load(UINTN hard_limit = 0xffffffff) {
    initrd_result r;
    r.result =
        load_initrd_via_load_file2(nullptr, &r.addr, &r.size, 0xffffffff, hard_limit, &r.allocated);
    return r;
}

class Initrd : public ::testing::Test {
  protected:
    Initrd() { ram = fw.memory().add_memory(0, 64 << 20); }
    firmware_double fw;
    UINT64 ram = 0;
};

TEST(InitrdMediaPath, IsTheVendorMediaNodeAndTheEndNode) {
    const std::vector<UINT8> expected = {0x04, 0x03, 0x14, 0x00, 0x27, 0xe4, 0x68, 0x55,
                                         0xfc, 0x68, 0x3d, 0x4f, 0xac, 0x74, 0xca, 0x55,
                                         0x52, 0x31, 0xcc, 0x68, 0x7f, 0xff, 0x04, 0x00};
    std::vector<UINT8> bytes(sizeof initrd_media_path);
    std::memcpy(bytes.data(), &initrd_media_path, bytes.size());
    EXPECT_EQ(bytes, expected);
}

TEST_F(Initrd, LoadsIntoPagesOfTheProbedSize) {
    const auto contents = pattern(10000);
    load_file2_double provider(fw, contents);
    const auto r = load();
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.size, 10000u);
    EXPECT_EQ(r.allocated, 10000u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(r.addr), contents.data(), 10000), 0);
    EXPECT_EQ(fw.console().text(), loaded_text);

    // The probe without a buffer, then the load into it, both for the rest of the path
    // after the match: the end node.
    ASSERT_EQ(provider.calls().size(), 2u);
    EXPECT_EQ(provider.calls()[0].file_path, end_node);
    EXPECT_EQ(provider.calls()[0].buffer_size, 0u);
    EXPECT_FALSE(provider.calls()[0].buffer);
    EXPECT_EQ(provider.calls()[1].file_path, end_node);
    EXPECT_EQ(provider.calls()[1].buffer_size, 10000u);
    EXPECT_TRUE(provider.calls()[1].buffer);
    for (const auto& call : provider.calls()) {
        EXPECT_FALSE(call.boot_policy);
    }

    // The pages are the caller's: EfiLoaderData, released with the allocated size.
    const auto held = fw.outstanding().pages;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, r.addr);
    EXPECT_EQ(held[0].pages, 3u);
    EXPECT_EQ(held[0].type, EfiLoaderData);
    free_page_range(r.allocated, r.addr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST_F(Initrd, RefusesANullOutPointerBeforeAnyFirmwareCall) {
    load_file2_double provider(fw, pattern(100));
    UINTN a = 0;
    UINTN b = 0;
    UINTN c = 0;
    EXPECT_EQ(load_initrd_via_load_file2(nullptr, nullptr, &b, 0, 0xffffffff, &c),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(load_initrd_via_load_file2(nullptr, &a, nullptr, 0, 0xffffffff, &c),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(load_initrd_via_load_file2(nullptr, &a, &b, 0, 0xffffffff, nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_TRUE(fw.log().calls().empty());
}

TEST_F(Initrd, NoProviderIsNoInitrd) {
    const auto r = load();
    EXPECT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.addr, 0u);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.allocated, 0u);
    EXPECT_EQ(fw.console().text(), u"");
    EXPECT_EQ(fw.log().calls(), std::vector<std::string>{"LocateDevicePath"});
}

TEST_F(Initrd, AProviderOnAnotherVendorPathIsNoInitrd) {
    const EFI_GUID other = {
        0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x69}};
    load_file2_double provider(fw, pattern(100), other);
    const auto r = load();
    EXPECT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(r.size, 0u);
    EXPECT_TRUE(provider.calls().empty());
}

// The ways a provider can answer, and what is left of the load.
struct provider_case {
    const char* name;
    size_t file_size;
    std::optional<UINTN> announced;
    bool probe_succeeds;
    UINTN overcount;
    EFI_STATUS result;
    UINTN loaded;    // initrd_size on success
    UINTN allocated; // the pages' size on success
};

void PrintTo(const provider_case& c, std::ostream* os) {
    *os << c.name;
}

class InitrdProviders : public Initrd, public ::testing::WithParamInterface<provider_case> {};

TEST_P(InitrdProviders, GiveTheirInitrdOrALoadError) {
    const auto& c = GetParam();
    load_file2_double provider(fw, pattern(c.file_size));
    provider.announced_size = c.announced;
    provider.probe_succeeds = c.probe_succeeds;
    provider.overcount = c.overcount;
    const auto r = load();
    EXPECT_EQ(r.result, c.result);
    if (c.result != EFI_SUCCESS) {
        EXPECT_EQ(r.addr, 0xeeeeeeeeu) << "an output was written on failure";
        EXPECT_EQ(r.size, 0xeeeeeeeeu);
        EXPECT_EQ(r.allocated, 0xeeeeeeeeu);
        EXPECT_EQ(fw.console().text(), u"");
        EXPECT_TRUE(fw.nothing_outstanding());
        return;
    }
    EXPECT_EQ(r.size, c.loaded);
    EXPECT_EQ(r.allocated, c.allocated);
    free_page_range(r.allocated, r.addr);
    EXPECT_TRUE(fw.nothing_outstanding()) << "the allocated size does not release the pages";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitrdProviders,
    ::testing::Values(
        provider_case{"as_announced", 5000, {}, false, 0, EFI_SUCCESS, 5000, 5000},
        // Fewer bytes than announced: the size loaded for the tree, the pages kept whole.
        provider_case{"fewer_than_announced", 5000, 9000, false, 0, EFI_SUCCESS, 5000, 9000},
        provider_case{"probe_answers_success", 5000, {}, true, 0, EFI_LOAD_ERROR, 0, 0},
        // The load wants more than the probe said: too small a buffer after all.
        provider_case{"load_wants_more_than_announced", 9000, 5000, false, 0, EFI_LOAD_ERROR, 0, 0},
        // A load that claims more than the pages hold.
        provider_case{"load_claims_more_than_announced", 5000, {}, false, 1, EFI_LOAD_ERROR, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Initrd, PagesLieWhollyBelowTheHardLimit) {
    const UINTN limit = static_cast<UINTN>(ram) + 0x200000;
    load_file2_double provider(fw, pattern(0x100000 + 1));
    const auto r = load(limit);
    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_LE(r.addr + 0x101000, limit);
    free_page_range(r.allocated, r.addr);
}

TEST_F(Initrd, NothingFitsBelowTheLimit) {
    load_file2_double provider(fw, pattern(0x100000));
    const auto r = load(static_cast<UINTN>(ram) + 0x80000);
    EXPECT_TRUE(r.result.is_error());
    EXPECT_TRUE(fw.nothing_outstanding());
}

// Every call failed in turn, once with a plain failure and once with EFI_NOT_FOUND, which
// means "no initrd" where a provider or room for it is looked for.
struct replay_case {
    const char* name;
    EFI_STATUS status;
};

class InitrdReplay : public ::testing::TestWithParam<replay_case> {};

TEST_P(InitrdReplay, EachCallFailedInTurn) {
    const EFI_STATUS injected = GetParam().status;
    replay_options options;
    options.status_for = [injected](std::string_view) { return injected; };
    fail_each_call(
        [injected](firmware_double& fw, const failed_call* failure) {
            fw.memory().add_memory(0, 16 << 20);
            load_file2_double provider(fw, pattern(5000));
            const auto r = load();
            const std::string name = failure == nullptr ? "" : failure->name;
            const bool looked_for =
                name == "LocateDevicePath" || name == "HandleProtocol" || name == "AllocatePages";
            // The console's status never matters, and the only release is the test's own.
            if (failure == nullptr || name == "ConOut.OutputString" || name == "FreePages") {
                EXPECT_EQ(r.result, EFI_SUCCESS);
                EXPECT_EQ(r.size, 5000u);
                free_page_range(r.allocated, r.addr);
            } else if (looked_for && injected == EFI_NOT_FOUND) {
                EXPECT_EQ(r.result, EFI_SUCCESS);
                EXPECT_EQ(r.addr, 0u);
                EXPECT_EQ(r.size, 0u);
                EXPECT_EQ(r.allocated, 0u);
            } else if (looked_for) {
                EXPECT_EQ(r.result, injected);
            } else {
                EXPECT_EQ(name, "LoadFile2.LoadFile");
                EXPECT_EQ(r.result, EFI_LOAD_ERROR);
            }
            if (name != "FreePages") {
                EXPECT_TRUE(fw.nothing_outstanding());
            }
        },
        options);
}

INSTANTIATE_TEST_SUITE_P(Statuses, InitrdReplay,
                         ::testing::Values(replay_case{"device_error", EFI_DEVICE_ERROR},
                                           replay_case{"out_of_resources", EFI_OUT_OF_RESOURCES},
                                           replay_case{"not_found", EFI_NOT_FOUND}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
