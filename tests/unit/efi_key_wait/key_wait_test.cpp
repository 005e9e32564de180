// The key wait on the firmware double's clock and key queue: a key in time, a key too late,
// the trigger time of the timer, no console input, and each firmware call failing in turn,
// with the timer closed on every path.
#include <gtest/gtest.h>

#include "firmware_double.h"
#include "key_wait.h"
#include "status_printer.h"

#include <optional>
#include <string>

namespace {

using namespace pelko::efi;
using pelko::testing::firmware_double;
using pelko::testing::microseconds;

// Checks `await_keystroke` for its status, the key it delivers, the time it takes and the release
// of its timer. A test queues a key or makes a call fail on a fresh `firmware_double`, runs the
// wait, then reads the double's clock, queue, call log and ledger. The output key starts as
// `untouched`, which differs from `typed` in both fields, so a write on a path that delivers no
// key shows up.
constexpr EFI_INPUT_KEY untouched = {0x5555, u'?'};
constexpr EFI_INPUT_KEY typed = {0, u'y'};

// EFI_INPUT_KEY is a plain C struct without a comparison of its own, so both fields are compared
// here.
bool same_key(const EFI_INPUT_KEY& a, const EFI_INPUT_KEY& b) {
    return a.ScanCode == b.ScanCode && a.UnicodeChar == b.UnicodeChar;
}

TEST(KeyWait, ReadsAKeyThatArrivesInTimeOrTimesOut) {
    struct {
        const char* name;
        uint32_t timeout_us;
        std::optional<UINT64> key_at; // when the key becomes readable; none: no key
        EFI_STATUS want;
        // The clock starts at 0 in each row, so this is the time the wait took: the key's arrival,
        // or the full timeout.
        UINT64 clock_after;
    } const rows[] = {
        {"key_already_waiting", 10'000'000, 0, EFI_SUCCESS, 0},
        {"key_within_the_time", 10'000'000, microseconds(2'500'000), EFI_SUCCESS,
         microseconds(2'500'000)},
        {"key_just_before_the_end", 10'000'000, microseconds(10'000'000) - 1, EFI_SUCCESS,
         microseconds(10'000'000) - 1},
        {"key_after_the_time", 10'000'000, microseconds(10'000'001), EFI_TIMEOUT,
         microseconds(10'000'000)},
        {"no_key", 10'000'000, std::nullopt, EFI_TIMEOUT, microseconds(10'000'000)},
        {"no_time_and_no_key", 0, std::nullopt, EFI_TIMEOUT, 0},
        {"no_time_but_a_key_waiting", 0, 0, EFI_SUCCESS, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        firmware_double fw;
        // Tests whether a time is given, not its value: a key at time 0 is queued, and only
        // nullopt leaves the queue empty.
        if (r.key_at) {
            fw.events().queue_key(typed, *r.key_at);
        }
        EFI_INPUT_KEY key = untouched;
        EXPECT_EQ(await_keystroke(r.timeout_us, &key), r.want);
        // On a timeout the caller's key must keep its old contents.
        EXPECT_TRUE(same_key(key, r.want == EFI_SUCCESS ? typed : untouched));
        EXPECT_EQ(fw.events().now(), r.clock_after);
        // A key that came too late stays for whoever reads next.
        EXPECT_EQ(fw.events().keys_left(), r.key_at && r.want != EFI_SUCCESS ? 1u : 0u);
        EXPECT_TRUE(fw.nothing_outstanding());
    }
}

// Microseconds times 10 give the trigger time. The largest timeout, 4294967295, becomes
// 42949672950, which does not fit in 32 bits, so the product has to be formed in 64.
TEST(KeyWait, TimerCountsInUnitsOf100Nanoseconds) {
    struct {
        uint32_t timeout_us;
        UINT64 trigger;
    } const rows[] = {{0, 0}, {1, 10}, {10'000'000, 100'000'000}, {4'294'967'295u, 42'949'672'950}};
    for (const auto& r : rows) {
        firmware_double fw;
        std::optional<UINT64> setting;
        // Starts empty, and `kind` starts as TimerCancel, so neither check can pass unless
        // SetTimer was really called.
        EFI_TIMER_DELAY kind = TimerCancel;
        // Records the arguments and passes the call on. The timer must still be set in the double,
        // because no key is queued and only the timer can end the wait.
        fw.on<&EFI_BOOT_SERVICES::SetTimer>(
            [&](EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger) {
                kind = type;
                setting = trigger;
                return fw.events().set_timer(event, type, trigger);
            });
        EFI_INPUT_KEY key = untouched;
        EXPECT_EQ(await_keystroke(r.timeout_us, &key), EFI_TIMEOUT);
        EXPECT_EQ(kind, TimerRelative);
        EXPECT_EQ(setting, r.trigger) << r.timeout_us;
        EXPECT_TRUE(fw.nothing_outstanding());
    }
}

// WaitForEvent reports the first signaled event in array order, so with the key in front a waiting
// key wins over a timer that has expired as well.
TEST(KeyWait, WaitsOnTheKeyFirstAndTheTimerSecond) {
    firmware_double fw;
    fw.events().queue_key(typed);
    EFI_EVENT timer = nullptr;
    fw.on<&EFI_BOOT_SERVICES::WaitForEvent>([&](UINTN count, EFI_EVENT* events, UINTN* index) {
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(events[0], fw.table()->ConIn->WaitForKey);
        timer = events[1];
        return fw.events().wait_for_event(count, events, index);
    });
    EFI_INPUT_KEY key = untouched;
    EXPECT_EQ(await_keystroke(1000, &key), EFI_SUCCESS);
    EXPECT_NE(timer, nullptr);
    EXPECT_EQ(fw.log().calls(), (std::vector<std::string>{"CreateEvent", "SetTimer", "WaitForEvent",
                                                          "ConIn.ReadKeyStroke", "CloseEvent"}));
}

// The missing console is noticed before the timer is created, so there is nothing to close and the
// call log stays empty.
TEST(KeyWait, NoConsoleInputIsUnsupportedWithoutAFirmwareCall) {
    firmware_double fw;
    fw.table()->ConIn = nullptr;
    EFI_INPUT_KEY key = untouched;
    EXPECT_EQ(await_keystroke(10'000'000, &key), EFI_UNSUPPORTED);
    EXPECT_TRUE(same_key(key, untouched));
    EXPECT_TRUE(fw.log().calls().empty());
}

// Each call fails with a status of its own, which comes back unchanged; whatever was
// created is closed again.
TEST(KeyWait, FailingCallsReturnTheirStatusAndCloseTheTimer) {
    struct {
        const char* call;
        EFI_STATUS status;
        // Zero only where CreateEvent itself fails, since no event exists then; the later failures
        // must close the one that was created.
        std::size_t close_events;
    } const rows[] = {
        {"CreateEvent", EFI_OUT_OF_RESOURCES, 0},
        {"SetTimer", EFI_INVALID_PARAMETER, 1},
        {"WaitForEvent", EFI_UNSUPPORTED, 1},
        {"ConIn.ReadKeyStroke", EFI_DEVICE_ERROR, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call);
        firmware_double fw;
        // A key is waiting so that the run gets as far as ReadKeyStroke, the last of the calls to
        // be failed.
        fw.events().queue_key(typed);
        fw.fail_call(r.call, 1, r.status);
        EFI_INPUT_KEY key = untouched;
        EXPECT_EQ(await_keystroke(10'000'000, &key), r.status);
        EXPECT_TRUE(same_key(key, untouched));
        EXPECT_EQ(fw.calls_of("CloseEvent"), r.close_events);
        EXPECT_TRUE(fw.nothing_outstanding());
    }
}

} // namespace
